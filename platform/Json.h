#pragma once
// JSON-like values as exchanged with the page: dictionaries with text keys,
// arrays, text, numbers, booleans and null.
#include <nlohmann/json.hpp>

namespace norvane {
using Json = nlohmann::json;
}  // namespace norvane
