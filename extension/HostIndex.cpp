#include "extension/HostIndex.h"

#include <algorithm>
#include <bit>
#include <random>
#include <stdexcept>

namespace norvane {
namespace {

// The entries are written by users and so are hosts: a hash anyone can
// compute lets them pick entries that crowd into one probe run and a host
// whose every suffix lands at its start, stalling every lookup. So the hash is
// a polynomial over a key drawn afresh for each index, modulo the prime
// 2^61 - 1: two different texts of at most n bytes collide for at most n keys
// out of 2^61, whatever texts were chosen.
constexpr std::uint64_t prime = (std::uint64_t{1} << 61) - 1;

__extension__ typedef unsigned __int128 Wide;  // g++ and clang on 64-bit targets

// Fed from the last byte towards the first: the running value after reaching
// position i is the hash of the suffix starting at i. Bytes count from 1, so
// a leading zero byte still changes the value. The running value stays below
// 2^61 + 265 without being fully reduced (2^61 = 1 modulo the prime, so
// folding high bits onto low ones keeps the residue); `residue` gives the one
// canonical value.
inline std::uint64_t fold(std::uint64_t x) { return (x & prime) + (x >> 61); }

inline std::uint64_t step(std::uint64_t h, std::uint64_t key, char c) {
    const Wide product = static_cast<Wide>(h) * key;  // below 2^123
    const std::uint64_t folded = (static_cast<std::uint64_t>(product) & prime) + static_cast<std::uint64_t>(product >> 61);
    return fold(folded) + static_cast<std::uint8_t>(c) + 1;
}

inline std::uint64_t residue(std::uint64_t h) {
    h = fold(h);
    return h >= prime ? h - prime : h;
}

// Spreads the value over all 64 bits (a bijection, so it adds no
// collisions): the table index takes the low ones, the slot's tag the high ones.
inline std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t freshKey() {
    std::random_device random;
    for (;;) {
        const std::uint64_t key = ((std::uint64_t{random()} << 32) | random()) & prime;
        if (key > 256 && key < prime) return key;  // small keys would make short texts collide
    }
}

// Keys tried before the table is given more room, and tables tried in all.
constexpr int keysPerCapacity = 2;
constexpr int maxAttempts = 8;

}  // namespace

bool matchesList(std::string_view host, const std::vector<std::string>& list) {
    for (const auto& e : list) {
        if (host == e) return true;
        if (host.size() > e.size() && host.ends_with(e) && host[host.size() - e.size() - 1] == '.') return true;
    }
    return false;
}

HostIndex::HostIndex(const std::vector<std::string>& list) {
    if (list.empty()) return;
    if (list.size() >= UINT32_MAX) throw std::length_error("host list too large");
    entries = list.data();
    // At most half full, so probe runs stay short; a key that still leaves a
    // run longer than probeLimit (unlikely for any list) is replaced, and then
    // the table grown. The last attempt keeps what it gets: lookups stay
    // correct, bounded by its longest run.
    std::uint64_t capacity = std::bit_ceil(static_cast<std::uint64_t>(list.size()) * 2);
    for (int attempt = 1;; ++attempt) {
        if (build(list, capacity, attempt < maxAttempts)) return;
        if (attempt % keysPerCapacity == 0) capacity *= 2;
    }
}

bool HostIndex::build(const std::vector<std::string>& list, std::uint64_t capacity, bool limited) {
    key = freshKey();
    slots.assign(capacity, Slot{});
    mask = capacity - 1;
    longest = 0;
    for (std::uint32_t i = 0; i < list.size(); ++i) {
        std::uint64_t h = 0;
        for (auto at = list[i].size(); at-- > 0;) h = step(h, key, list[i][at]);
        if (!insert(finish(residue(h)), i, limited ? probeLimit : SIZE_MAX)) return false;
    }
    return true;
}

bool HostIndex::insert(std::uint64_t hash, std::uint32_t entry, std::size_t limit) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t distance = 0; distance <= limit; ++distance) {
        Slot& slot = slots[(hash + distance) & mask];
        if (slot.entry == 0) {
            longest = std::max(longest, distance);
            slot = {tag, entry + 1};
            return true;
        }
        if (slot.tag == tag && entries[slot.entry - 1] == entries[entry]) return true;  // a duplicate
    }
    return false;
}

bool HostIndex::contains(std::uint64_t hash, std::string_view suffix) const {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    // No entry sits farther than `longest` from its home slot.
    for (std::size_t distance = 0; distance <= longest; ++distance) {
        const Slot& slot = slots[(hash + distance) & mask];
        if (slot.entry == 0) return false;
        if (slot.tag == tag && entries[slot.entry - 1] == suffix) return true;
    }
    return false;
}

bool HostIndex::matches(std::string_view host) const {
    if (slots.empty()) return false;
    std::uint64_t h = 0;
    // Suffix at position i counts when i == 0 or host[i-1] == '.'; walking from
    // the end, the hash of host[i..] is complete just before host[i-1] is fed.
    for (auto i = host.size();; --i) {
        if (i == 0 || host[i - 1] == '.') {
            if (contains(finish(residue(h)), host.substr(i))) return true;
        }
        if (i == 0) return false;
        h = step(h, key, host[i - 1]);
    }
}

}  // namespace norvane
