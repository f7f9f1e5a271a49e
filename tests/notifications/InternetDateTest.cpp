#include "app/notifications/InternetDate.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(InternetDateTest, AcceptsTheTwoFormsAndRejectsTheRest) {
    const double may1 = 1746088200;  // 2025-05-01T08:30:00Z
    const struct { const char* text; FractionalSeconds fraction; std::optional<double> want; } cases[] = {
        {"2025-05-01T08:30:00Z", FractionalSeconds::absent, may1},
        {"2025-05-01T08:30:00.000Z", FractionalSeconds::required, may1},
        {"2025-05-01T08:30:00.25Z", FractionalSeconds::required, may1 + 0.25},
        {"2025-05-01T08:30:00.1234567891234Z", FractionalSeconds::required, may1 + 0.123456789},
        {"2025-05-01T10:30:00+02:00", FractionalSeconds::absent, may1},
        {"2025-05-01T03:00:00-0530", FractionalSeconds::absent, may1},
        {"2024-02-29T00:00:00Z", FractionalSeconds::absent, 1709164800},
        {"1969-12-31T23:59:59Z", FractionalSeconds::absent, -1},
        {"2025-05-01T08:30:00.000Z", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T08:30:00Z", FractionalSeconds::required, std::nullopt},
        {"2025-05-01T08:30:00.Z", FractionalSeconds::required, std::nullopt},
        {"2025-05-01T08:30:00", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01 08:30:00Z", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T08:30Z", FractionalSeconds::absent, std::nullopt},
        {"2025-02-29T08:30:00Z", FractionalSeconds::absent, std::nullopt},
        {"2025-13-01T08:30:00Z", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T24:00:00Z", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T08:30:00+24:00", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T08:30:00Zjunk", FractionalSeconds::absent, std::nullopt},
        {"2025-05-01T08:30:00+02", FractionalSeconds::absent, std::nullopt},
        {"", FractionalSeconds::absent, std::nullopt},
        {"2025", FractionalSeconds::absent, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parseInternetDate(c.text, c.fraction);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(secondsSince1970(*got), *c.want, 1e-6) << c.text;
        }
    }
}

TEST(InternetDateTest, EveryPrefixOfAValidDateIsRejectedWithoutReadingPastIt) {
    const std::string full = "2025-05-01T08:30:00.125+02:00";
    for (size_t n = 0; n < full.size(); ++n) {
        const std::string prefix = full.substr(0, n);  // its own allocation: ASan sees an over-read
        EXPECT_FALSE(parseInternetDate(prefix, FractionalSeconds::required)) << prefix;
    }
    EXPECT_TRUE(parseInternetDate(full, FractionalSeconds::required));
}

}  // namespace
}  // namespace norvane
