#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "extension/Rules.h"

namespace norvane {

// The rules inside a saved filter configuration's text, read in one pass
// without building the whole document: a list of a million hosts is then held
// once, as the rules' own lists, instead of first as a JSON tree. The answer is
// exactly Rules::fromDictionary(Rules::vendorConfiguration(parsed text)),
// including that a later duplicate key replaces an earlier one; nothing when
// the text is not valid JSON (the caller then uses the initial rules).
//
// At most maxRulesEntries texts in the four lists together: a configuration
// with more gives nothing, with `tooLarge` set when asked for.
inline constexpr std::size_t maxRulesEntries = 100000;
std::optional<Rules> rulesFromSavedConfiguration(std::string_view text, bool* tooLarge = nullptr);

}  // namespace norvane
