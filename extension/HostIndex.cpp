#include "extension/HostIndex.h"

#include <bit>
#include <stdexcept>

namespace norvane {
namespace {

constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

// FNV-1a fed from the last byte towards the first: the running value after
// reaching position i is the hash of the suffix starting at i.
inline std::uint64_t step(std::uint64_t h, char c) { return (h ^ static_cast<std::uint8_t>(c)) * fnvPrime; }

// Spreads the running value over all bits: the table index takes the low
// ones, the slot's tag the high ones.
inline std::uint64_t finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t entryHash(std::string_view entry) {
    std::uint64_t h = fnvOffset;
    for (auto i = entry.size(); i-- > 0;) h = step(h, entry[i]);
    return finish(h);
}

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
    // At most half full, so probe runs stay short.
    const std::uint64_t capacity = std::bit_ceil(static_cast<std::uint64_t>(list.size()) * 2);
    slots.resize(capacity);
    mask = capacity - 1;
    entries = list.data();
    for (std::uint32_t i = 0; i < list.size(); ++i) insert(entryHash(list[i]), i);
}

void HostIndex::insert(std::uint64_t hash, std::uint32_t entry) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::uint64_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.entry == 0) {
            slot = {tag, entry + 1};
            return;
        }
        if (slot.tag == tag && entries[slot.entry - 1] == entries[entry]) return;  // a duplicate
    }
}

bool HostIndex::contains(std::uint64_t hash, std::string_view suffix) const {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::uint64_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.entry == 0) return false;
        if (slot.tag == tag && entries[slot.entry - 1] == suffix) return true;
    }
}

bool HostIndex::matches(std::string_view host) const {
    if (slots.empty()) return false;
    std::uint64_t h = fnvOffset;
    // Suffix at position i counts when i == 0 or host[i-1] == '.'; walking from
    // the end, the hash of host[i..] is complete just before host[i-1] is fed.
    for (auto i = host.size();; --i) {
        if (i == 0 || host[i - 1] == '.') {
            if (contains(finish(h), host.substr(i))) return true;
        }
        if (i == 0) return false;
        h = step(h, host[i - 1]);
    }
}

}  // namespace norvane
