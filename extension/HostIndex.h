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
// The index refers to the entries rather than copying them (a million hosts
// would otherwise be held twice): the list's strings must stay where they are
// while the index is used. Moving the vector keeps them in place; copying or
// changing it does not.
class HostIndex {
public:
    HostIndex() = default;
    explicit HostIndex(const std::vector<std::string>& entries);

    [[nodiscard]] bool matches(std::string_view host) const;

private:
    struct Slot {
        std::uint32_t tag = 0;    // the high half of the entry's hash
        std::uint32_t entry = 0;  // index + 1 into the entries; 0 = empty slot
    };

    [[nodiscard]] bool contains(std::uint64_t hash, std::string_view suffix) const;
    void insert(std::uint64_t hash, std::uint32_t entry);

    std::vector<Slot> slots;
    const std::string* entries = nullptr;
    std::uint64_t mask = 0;
};

}  // namespace norvane
