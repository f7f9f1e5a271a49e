#pragma once
#include <string_view>
#include <vector>

namespace norvane {

// Sorts texts in ascending byte order (bytes compared as unsigned, the order
// of std::string) with a three-way radix quicksort: it looks at each byte of
// a shared prefix once instead of once per comparison, which matters for the
// thousands of hosts sorted at every enforcement. Very long shared prefixes
// or unlucky pivots fall back to std::sort, so its stack stays small.
void sortTexts(std::vector<std::string_view>& texts);

}  // namespace norvane
