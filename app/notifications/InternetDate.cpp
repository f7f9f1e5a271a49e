#include "app/notifications/InternetDate.h"

#include <cstdint>

namespace norvane {
namespace {

// A cursor over the text; every read checks the bounds first.
struct Cursor {
    std::string_view text;
    size_t at = 0;

    bool literal(char c) {
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    // Exactly `count` decimal digits.
    std::optional<int> digits(size_t count) {
        if (text.size() - at < count) return std::nullopt;
        int value = 0;
        for (size_t i = 0; i < count; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        at += count;
        return value;
    }
    [[nodiscard]] bool done() const { return at == text.size(); }
};

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<Instant> parseInternetDate(std::string_view text, FractionalSeconds fraction) {
    Cursor c{text};
    const auto year = c.digits(4);
    if (!year || !c.literal('-')) return std::nullopt;
    const auto month = c.digits(2);
    if (!month || !c.literal('-')) return std::nullopt;
    const auto day = c.digits(2);
    if (!day || !c.literal('T')) return std::nullopt;
    const auto hour = c.digits(2);
    if (!hour || !c.literal(':')) return std::nullopt;
    const auto minute = c.digits(2);
    if (!minute || !c.literal(':')) return std::nullopt;
    const auto second = c.digits(2);
    if (!second) return std::nullopt;

    double fractionSeconds = 0;
    if (c.literal('.')) {
        if (fraction == FractionalSeconds::absent) return std::nullopt;
        // Digits past nanoseconds cannot change a double of this size.
        int64_t numerator = 0, denominator = 1;
        size_t count = 0;
        while (auto digit = c.digits(1)) {
            if (++count > 9) continue;
            numerator = numerator * 10 + *digit;
            denominator *= 10;
        }
        if (count == 0) return std::nullopt;
        fractionSeconds = static_cast<double>(numerator) / static_cast<double>(denominator);
    } else if (fraction == FractionalSeconds::required) {
        return std::nullopt;
    }

    int offsetMinutes = 0;
    if (!c.literal('Z')) {
        int sign = 0;
        if (c.literal('+')) sign = 1;
        else if (c.literal('-')) sign = -1;
        else return std::nullopt;
        const auto offsetHours = c.digits(2);
        if (!offsetHours) return std::nullopt;
        c.literal(':');  // "+02:00" and "+0200" both occur
        const auto offsetMins = c.digits(2);
        if (!offsetMins || *offsetHours > 23 || *offsetMins > 59) return std::nullopt;
        offsetMinutes = sign * (*offsetHours * 60 + *offsetMins);
    }
    if (!c.done()) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;

    const int64_t days = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const double seconds = static_cast<double>(days * 86400 + *hour * 3600 + *minute * 60 + *second - offsetMinutes * 60) +
                           fractionSeconds;
    return instantFromSeconds(seconds);
}

}  // namespace norvane
