#pragma once
#include <optional>
#include <string_view>
#include "platform/Time.h"

namespace norvane {

// Internet date-time (RFC 3339, the ISO 8601 profile): "2025-05-01T08:30:00Z" or
// with an offset "+02:00". With `FractionalSeconds::required` the seconds must
// carry a fraction ("08:30:00.250Z"), without it they must not — the two forms
// a page may send. Nothing for any other text or an impossible date.
enum class FractionalSeconds { required, absent };
std::optional<Instant> parseInternetDate(std::string_view text, FractionalSeconds fraction);

}  // namespace norvane
