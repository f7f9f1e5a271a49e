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
// whatever the size of the list. Hash hits are confirmed by comparing the text,
// so the answer is exactly matchesList's. Immutable once built.
class HostIndex {
public:
    HostIndex() = default;
    explicit HostIndex(const std::vector<std::string>& entries);

    [[nodiscard]] bool matches(std::string_view host) const;

private:
    struct Slot {
        std::uint64_t hash = 0;  // 0 = empty slot
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    [[nodiscard]] bool contains(std::uint64_t hash, std::string_view suffix) const;
    void insert(std::uint64_t hash, std::string_view entry);

    std::vector<Slot> slots;
    std::string text;  // every distinct entry, back to back
    std::uint64_t mask = 0;
};

}  // namespace norvane
