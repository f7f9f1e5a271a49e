#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The literal host rule: some entry e has host == e, or host ends with "." + e.
// Exact text comparison; nothing is lower-cased.
bool matchesList(std::string_view host, const std::vector<std::string>& list);

// A list of host entries indexed for matchesList. A host matches an entry when
// the entry equals one of the host's suffixes that start at the beginning or
// right after a dot, so a lookup hashes the host once from back to front and
// probes one open-addressing table per such suffix: a few probes per label,
// whatever the size of the list. Tag hits are confirmed by comparing the text,
// so the answer is exactly matchesList's. Immutable once built.
//
// Lists and hosts come from users, so the hash is keyed with a secret drawn
// for each index (no one can choose entries that collide), and no entry is
// left farther than probeLimit from its home slot (the index is rebuilt with
// another key, then more room, if one would be): a lookup probes at most
// probeLimit + 1 slots per suffix of the host, whatever the list holds.
//
// The index refers to the entries rather than copying them (a million hosts
// would otherwise be held twice): the list's strings must stay where they are
// while the index is used. Moving the vector keeps them in place; copying or
// changing it does not.
class HostIndex {
public:
    HostIndex() = default;
    explicit HostIndex(const std::vector<std::string>& entries);

    [[nodiscard]] bool matches(std::string_view host) const;

    static constexpr std::size_t probeLimit = 64;
    // The farthest any entry sits from its home slot: a lookup probes at most
    // one more slot than this per suffix of the host.
    [[nodiscard]] std::size_t longestProbe() const { return longest; }

private:
    struct Slot {
        std::uint32_t tag = 0;    // the high half of the entry's hash
        std::uint32_t entry = 0;  // index + 1 into the entries; 0 = empty slot
    };

    [[nodiscard]] bool contains(std::uint64_t hash, std::string_view suffix) const;
    // False when the list did not fit within the probe limit under this key.
    bool build(const std::vector<std::string>& list, std::uint64_t capacity, bool limited);
    bool insert(std::uint64_t hash, std::uint32_t entry, std::size_t limit);

    std::vector<Slot> slots;
    const std::string* entries = nullptr;
    std::uint64_t mask = 0;
    std::uint64_t key = 0;
    std::size_t longest = 0;
};

}  // namespace norvane
