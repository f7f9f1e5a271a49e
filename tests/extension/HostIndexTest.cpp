#include "extension/HostIndex.h"

#include <gtest/gtest.h>

#include <random>

namespace norvane {
namespace {

TEST(HostIndexTest, EntryCoversItselfAndSubdomainsOnly) {
    const std::vector<std::string> list = {"example.com", "Example.org", "", "co", ".dot.test"};
    const HostIndex index(list);
    const struct {
        const char* host;
        bool want;
    } cases[] = {
        {"example.com", true},         {"mail.example.com", true},     {"a.b.example.com", true},
        {"myexample.com", false},      {"example.com.evil.net", false}, {"xample.com", false},
        {"example.org", false},        {"Example.org", true},           {"mail.Example.org", true},
        {"", true},                    {"trailing.", true},             {"co", true},
        {"x.co", true},                {"com", false},                  {"x..dot.test", true},
        {".dot.test", true},           {"x.dot.test", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesList(c.host, list), c.want) << "literal: " << c.host;
        EXPECT_EQ(index.matches(c.host), c.want) << "indexed: " << c.host;
    }
    EXPECT_FALSE(HostIndex().matches("example.com"));
    EXPECT_FALSE(HostIndex(std::vector<std::string>{}).matches(""));
}

// Random hosts and lists drawn from a small alphabet of labels, so that hosts
// often share suffixes with entries: the indexed answer must equal the literal.
TEST(HostIndexTest, AgreesWithTheLiteralRuleOnRandomHostsAndLists) {
    std::mt19937 random(20261216);
    const std::vector<std::string> labels = {"a", "b", "ab", "ba", "com", "co", "m", "", "x.y"};
    auto name = [&](int maxLabels) {
        std::string out;
        const int count = std::uniform_int_distribution<int>(1, maxLabels)(random);
        for (int i = 0; i < count; ++i) {
            if (i) out += '.';
            out += labels[std::uniform_int_distribution<std::size_t>(0, labels.size() - 1)(random)];
        }
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> list;
        const int size = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < size; ++i) list.push_back(name(3));
        const HostIndex index(list);
        for (int probe = 0; probe < 60; ++probe) {
            const std::string host = name(5);
            ASSERT_EQ(index.matches(host), matchesList(host, list)) << "host " << host << " round " << round;
        }
    }
}

TEST(HostIndexTest, LargeListWithDuplicates) {
    std::vector<std::string> list;
    for (int i = 0; i < 50000; ++i) list.push_back("site" + std::to_string(i % 40000) + ".test");
    const HostIndex index(list);
    EXPECT_TRUE(index.matches("www.site39999.test"));
    EXPECT_TRUE(index.matches("site0.test"));
    EXPECT_FALSE(index.matches("site40000.test"));
    EXPECT_FALSE(index.matches("test"));
}

// The unkeyed hash the index once used (FNV-1a from the back, then a fixed
// mixer): anyone could compute where an entry would land.
std::uint64_t guessableHash(std::string_view entry) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (auto i = entry.size(); i-- > 0;) h = (h ^ static_cast<std::uint8_t>(entry[i])) * 0x100000001b3ULL;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A rule list written to pack into one probe run under a hash known in
// advance, so that every lookup (and every insert while loading it) walked
// the whole run. Under a hash keyed afresh for each index it scatters.
TEST(HostIndexTest, EntriesChosenToCollideUnderAFixedHashDoNotCluster) {
    constexpr std::size_t count = 4000;
    constexpr std::uint64_t mask = 8192 - 1;  // the table such a list gets, twice its size
    std::vector<std::string> list;
    for (std::uint64_t i = 0; list.size() < count; ++i) {
        std::string entry = "h" + std::to_string(i) + ".test";
        if ((guessableHash(entry) & mask) < 16) list.push_back(std::move(entry));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const HostIndex index(list);
        EXPECT_LE(index.longestProbe(), HostIndex::probeLimit) << "attempt " << attempt;
        EXPECT_TRUE(index.matches("www." + list.front()));
        EXPECT_TRUE(index.matches(list.back()));
        EXPECT_FALSE(index.matches("h.test"));
    }
}

}  // namespace
}  // namespace norvane
