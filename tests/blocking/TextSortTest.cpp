#include "app/blocking/TextSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace norvane {
namespace {

// Sorting must give exactly what std::sort gives, for texts that make the
// radix steps branch: shared prefixes, prefixes of each other, empty texts,
// repeats, bytes above 0x7f, and shared prefixes long enough to fall back.
TEST(TextSortTest, OrdersLikeStdSort) {
    std::mt19937 random(7);
    const std::string longPrefix(300, 'p');
    std::vector<std::string> pool = {"", "", "a", "ab", "abc", "b", "\xc3\xa9", "\x7f", "\x80", "zz", std::string("a\0b", 3)};
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        switch (i % 4) {
            case 0: text = "site" + std::to_string(random() % 50) + ".group" + std::to_string(random() % 200) + ".com"; break;
            case 1: text = longPrefix + std::to_string(random() % 100); break;
            case 2: text = std::string(random() % 5, static_cast<char>(random() % 256)); break;
            default: text = pool[random() % pool.size()];
        }
        pool.push_back(std::move(text));
    }
    for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{17}, pool.size()}) {
        std::vector<std::string_view> texts(pool.begin(), pool.begin() + static_cast<ptrdiff_t>(size));
        std::shuffle(texts.begin(), texts.end(), random);
        auto want = texts;
        std::sort(want.begin(), want.end());
        sortTexts(texts);
        EXPECT_EQ(texts, want) << size;
    }
    std::vector<std::string_view> same(5000, longPrefix);  // one long text, many times
    sortTexts(same);
    EXPECT_EQ(same, std::vector<std::string_view>(5000, longPrefix));
}

}  // namespace
}  // namespace norvane
