#include "platform/linux/filter/InotifyConfigurationSource.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Collects the source's calls; the test waits for the next one on a condition.
class Changes {
public:
    void operator()(UserId user, const std::optional<std::string>& configuration) {
        std::lock_guard guard(lock);
        seen.emplace_back(user, configuration);
        arrived.notify_all();
    }
    // The next call, in order; nothing when none comes within `within`.
    std::optional<std::pair<UserId, std::optional<std::string>>> next(std::chrono::milliseconds within = std::chrono::seconds(5)) {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, within, [&] { return taken < seen.size(); })) return std::nullopt;
        return seen[taken++];
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::pair<UserId, std::optional<std::string>>> seen;
    std::size_t taken = 0;
};

class InotifyConfigurationSourceTest : public ::testing::Test {
protected:
    InotifyConfigurationSourceTest() {
        char name[] = "/tmp/norvane-config-XXXXXX";
        folder = mkdtemp(name);
    }
    ~InotifyConfigurationSourceTest() override { fs::remove_all(folder); }

    // As the application saves: a finished file renamed over the old one.
    void save(UserId user, const std::string& text) {
        const std::string temporary = folder + "/." + std::to_string(user) + ".tmp";
        { std::ofstream(temporary) << text; }
        fs::rename(temporary, path(user));
    }
    [[nodiscard]] std::string path(UserId user) const { return folder + "/" + std::to_string(user) + ".json"; }

    const UserId me = getuid();
    std::string folder;
    CaptureLog log;  // read only after the observation has ended
};

TEST_F(InotifyConfigurationSourceTest, ReportsSavedFilesThenEveryChange) {
    save(me, R"({"enabled": true})");
    { std::ofstream(folder + "/notes.txt") << "ignored"; }
    InotifyConfigurationSource source(folder, log);
    Changes changes;
    auto observation = source.observe(std::ref(changes));
    EXPECT_EQ(changes.next(), std::make_pair(me, std::optional<std::string>(R"({"enabled": true})")));

    save(me, R"({"enabled": false})");
    EXPECT_EQ(changes.next(), std::make_pair(me, std::optional<std::string>(R"({"enabled": false})")));

    { std::ofstream(path(me)) << "{not json"; }  // written in place: read once closed
    EXPECT_EQ(changes.next(), std::make_pair(me, std::optional<std::string>("{not json")));

    fs::remove(path(me));
    EXPECT_EQ(changes.next(), std::make_pair(me, std::optional<std::string>()));
    observation.reset();
    save(me, "{}");
    EXPECT_FALSE(changes.next(std::chrono::milliseconds(200))) << "no calls once the observation is dropped";
}

TEST_F(InotifyConfigurationSourceTest, AFileCountsOnlyForTheUserWhoOwnsIt) {
    const UserId other = me + 1;
    save(other, R"({"enabled": true})");  // owned by me, named for someone else
    fs::create_symlink(path(other), path(me + 2));
    InotifyConfigurationSource source(folder, log);
    EXPECT_FALSE(source.read(other));
    EXPECT_FALSE(source.read(me + 2)) << "links are not followed";
    EXPECT_FALSE(source.read(me)) << "missing";
    if (getuid() == 0) {
        // Root can hand the file to its user: then it counts.
        ASSERT_EQ(chown(path(other).c_str(), other, other), 0);
        EXPECT_EQ(source.read(other), R"({"enabled": true})");
    }
    EXPECT_NE(log.messages().at(0).find("not a regular file owned by user " + std::to_string(other)),
              std::string::npos);
}

TEST(InotifyConfigurationSourceNamesTest, OnlyUidNamedJsonFiles) {
    const struct {
        const char* name;
        std::optional<UserId> user;
    } cases[] = {
        {"1000.json", 1000}, {"0.json", 0},         {"4294967295.json", 4294967295u}, {"4294967296.json", std::nullopt},
        {"01000.json", std::nullopt}, {".1000.json", std::nullopt}, {"1000.json.tmp", std::nullopt},
        {"alice.json", std::nullopt}, {".json", std::nullopt},   {"-1.json", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InotifyConfigurationSource::userOf(c.name), c.user) << c.name;
}

}  // namespace
}  // namespace norvane
