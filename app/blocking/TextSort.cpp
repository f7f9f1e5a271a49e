#include "app/blocking/TextSort.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace norvane {
namespace {

using Iterator = std::vector<std::string_view>::iterator;

constexpr std::ptrdiff_t smallRange = 16;  // std::sort is quicker below this
constexpr int depthBudget = 96;       // nested partitions before falling back

// The byte at `depth`, or -1 past the end (a shorter text sorts first).
int byteAt(std::string_view text, size_t depth) {
    return depth < text.size() ? static_cast<unsigned char>(text[depth]) : -1;
}

// Sorts [first, last), whose texts all share their first `depth` bytes.
void sortFrom(Iterator first, Iterator last, size_t depth, int budget) {
    while (last - first > 1) {
        if (last - first < smallRange || budget-- <= 0) {
            std::sort(first, last, [depth](std::string_view a, std::string_view b) {
                return a.substr(std::min(depth, a.size())) < b.substr(std::min(depth, b.size()));
            });
            return;
        }
        // Median of three bytes as the pivot.
        const auto middle = first + (last - first) / 2;
        int a = byteAt(*first, depth), b = byteAt(*middle, depth), c = byteAt(*(last - 1), depth);
        const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        // Three-way partition: [first, lt) below, [lt, gt) equal, [gt, last) above.
        auto lt = first, i = first, gt = last;
        while (i < gt) {
            const int byte = byteAt(*i, depth);
            if (byte < pivot) std::iter_swap(lt++, i++);
            else if (byte > pivot) std::iter_swap(i, --gt);
            else ++i;
        }
        sortFrom(first, lt, depth, budget);
        sortFrom(gt, last, depth, budget);
        if (pivot < 0) return;  // the equal texts have all ended: they are equal
        first = lt;
        last = gt;
        ++depth;
    }
}

}  // namespace

void sortTexts(std::vector<std::string_view>& texts) { sortFrom(texts.begin(), texts.end(), 0, depthBudget); }

}  // namespace norvane
