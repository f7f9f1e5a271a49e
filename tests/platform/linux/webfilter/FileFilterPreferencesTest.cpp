/*
 * Saves filter configurations to a per-user JSON file in a temporary folder and loads them back
 * through FileFilterPreferences. The fixture builds the folder layout, and its load() and save()
 * turn the asynchronous answers into return values by running the shared test loop until the
 * callback has fired. A test must therefore create the preferences object before calling either
 * helper. Apart from the round trip, the tests put unusual files, oversized rules and wrong folder
 * permissions in the way and check the error text and what remains on disk.
 */
#include "platform/linux/webfilter/FileFilterPreferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/linux/webfilter/TestLoop.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

class FileFilterPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/norvane-preferences-XXXXXX";
        folder = mkdtemp(name);
        fs::create_directory(userFolder());
        // Sets the mode explicitly, because the one create_directory gives depends on the umask,
        // and saving refuses a folder that is open to others.
        chmod(userFolder().c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(folder); }

    [[nodiscard]] fs::path userFolder() const { return folder / std::to_string(getuid()); }
    [[nodiscard]] fs::path file() const { return userFolder() / (std::to_string(getuid()) + ".json"); }

    // Hands the request over, checks that the answer has not come inside the call, then runs the
    // loop until it arrives. After a timeout the expectation fails and an empty Loaded is
    // returned, so the caller carries on without reading an unset optional.
    FilterPreferences::Loaded load() {
        std::optional<FilterPreferences::Loaded> answer;
        preferences->load([&](FilterPreferences::Loaded loaded) { answer = std::move(loaded); });
        EXPECT_FALSE(answer) << "answered inside the call";
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(FilterPreferences::Loaded{});
    }
    // An empty string is success. The "no answer" fallback is not empty, so a timeout cannot pass
    // for a successful save.
    std::string save(const FilterConfiguration& configuration) {
        std::optional<std::string> answer;
        preferences->save(configuration, [&](std::string error) { answer = std::move(error); });
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
        return answer.value_or("no answer");
    }

    fs::path folder;
    test::ThreadedTestLoop loop;
    // Optional because the folder name is known only after SetUp. It is declared after the loop,
    // so it is destroyed before the loop it was given.
    std::optional<FileFilterPreferences> preferences;
};

TEST_F(FileFilterPreferencesTest, SavesAtomicallyWhatTheFilterReadsAndLoadsItBack) {
    preferences.emplace(loop, folder.string(), getuid());
    ASSERT_TRUE(load().configuration);
    EXPECT_FALSE(load().configuration->enabled) << "nothing saved yet: a disabled configuration";

    const Json rules = {{"blocked", {"example.com"}}, {"allowOnly", Json::array()}};
    const FilterConfiguration on{true, "Norvane", FilterConfiguration::Provider{true, false, rules}};
    EXPECT_EQ(save(on), "");
    std::ifstream in(file());
    EXPECT_EQ(Json::parse(in), on.toJson());
    struct stat status {};
    ASSERT_EQ(stat(file().c_str(), &status), 0);
    // The mask 077 keeps the group and other bits: 0600 gives 0 and passes, while 0640 would give
    // 040 and fail.
    EXPECT_EQ(status.st_mode & 077, 0u);
    EXPECT_EQ(status.st_nlink, 1u);
    // The distance between the two iterators is the number of entries in the folder, so 1 means
    // the saved file alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(userFolder()), fs::directory_iterator()), 1)
        << "no temporary file is left";
    const auto loaded = load();
    ASSERT_TRUE(loaded.configuration);
    EXPECT_EQ(loaded.configuration->toJson(), on.toJson());
}

TEST_F(FileFilterPreferencesTest, UntrustworthyFilesAreLoadErrors) {
    preferences.emplace(loop, folder.string(), getuid());
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"not JSON", [&] { std::ofstream(file()) << "{\"enabled\": tr"; }},
        {"not a dictionary", [&] { std::ofstream(file()) << "[1, 2]"; }},
        {"a link", [&] {
             // The target holds a well-formed dictionary, so this case is about the link and not
             // about the content behind it.
             std::ofstream(folder / "elsewhere.json") << "{}";
             fs::create_symlink(folder / "elsewhere.json", file());
         }},
        {"a folder", [&] { fs::create_directory(file()); }},
        {"another user's", [&] {
             std::ofstream(file()) << "{}";
             if (chown(file().c_str(), getuid() + 1, getgid()) != 0) GTEST_SKIP() << "needs root to give a file away";
         }},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, which may be a file, a link or a folder. A link is
        // removed itself, without touching its target.
        fs::remove_all(file());
        c.make();
        // GTEST_SKIP inside the lambda returns from the lambda only, so the loop has to notice the
        // skip and leave the test. That case is last in the table, so the others have been checked
        // by then.
        if (::testing::Test::IsSkipped()) return;
        const auto loaded = load();
        EXPECT_FALSE(loaded.configuration) << c.what;
        EXPECT_NE(loaded.error.find(file().string()), std::string::npos) << c.what << ": " << loaded.error;
    }
}

TEST_F(FileFilterPreferencesTest, RulesBeyondTheFiltersCapsAreNotSaved) {
    preferences.emplace(loop, folder.string(), getuid());
    const FilterConfiguration small{true, "Norvane", FilterConfiguration::Provider{true, false, {{"blocked", {"a.com"}}}}};
    ASSERT_EQ(save(small), "");
    // The index makes the host names distinct: length 1 gives a0.com, a1.com and so on. Count and
    // length vary separately, to reach a limit by many entries or by sheer size.
    const auto withHosts = [](std::size_t count, std::size_t length) {
        Json hosts = Json::array();
        for (std::size_t i = 0; i < count; ++i) hosts.push_back(std::string(length, 'a') + std::to_string(i) + ".com");
        return FilterConfiguration{true, "Norvane", FilterConfiguration::Provider{true, false, {{"blocked", hosts}}}};
    };
    EXPECT_EQ(save(withHosts(FileFilterPreferences::maxRulesEntries - 3, 1)), "") << "just under the cap";
    EXPECT_NE(save(withHosts(FileFilterPreferences::maxRulesEntries + 1, 1)).find("more than the filter reads"),
              std::string::npos);
    EXPECT_NE(save(withHosts(40000, 250)).find("more than the filter reads"), std::string::npos) << "10 MB";
    const auto loaded = load();
    ASSERT_TRUE(loaded.configuration);
    // The two refused saves came after the one that fitted, so finding its number of hosts shows
    // that a refusal leaves the earlier file in place.
    EXPECT_EQ(loaded.configuration->provider->vendorConfiguration["blocked"].size(),
              FileFilterPreferences::maxRulesEntries - 3)
        << "the last rules that fit stay";
}

TEST_F(FileFilterPreferencesTest, SavingNeedsTheUsersOwnFolder) {
    preferences.emplace(loop, (folder / "missing").string(), getuid());
    EXPECT_NE(save(FilterConfiguration{}).find("the filter is not installed for this user"), std::string::npos);

    preferences.emplace(loop, folder.string(), getuid());
    // Mode 0777 lets other users write to the folder, which is enough for a refusal even though
    // the owner is right.
    chmod(userFolder().c_str(), 0777);
    EXPECT_NE(save(FilterConfiguration{}).find("not this user's own folder"), std::string::npos);
    EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace norvane
