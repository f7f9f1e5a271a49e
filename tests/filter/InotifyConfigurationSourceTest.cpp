#include "platform/linux/filter/InotifyConfigurationSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <mutex>
#include <set>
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

// Each user's configuration in a folder root made for that user; needs root
// to hand folders and files to other users.
class InotifyConfigurationSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
        char name[] = "/tmp/norvane-config-XXXXXX";
        base = mkdtemp(name);
        folder = base + "/webfilter";
        makeTop();
    }
    void TearDown() override {
        if (!base.empty()) fs::remove_all(base);
    }

    void makeTop() {
        fs::create_directory(folder);
        chmod(folder.c_str(), 0755);
    }
    void makeUserFolder(UserId user, UserId owner, mode_t mode = 0700) {
        const std::string dir = folder + "/" + std::to_string(user);
        fs::create_directory(dir);
        ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    }
    // As the application saves: a finished file of the user's, renamed over the old one.
    void save(UserId user, const std::string& text, UserId owner = alice, mode_t mode = 0600) {
        const std::string temporary = folder + "/" + std::to_string(user) + "/.saving";
        { std::ofstream(temporary) << text; }
        ASSERT_EQ(chown(temporary.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(temporary.c_str(), mode), 0);
        fs::rename(temporary, path(user));
    }
    [[nodiscard]] std::string path(UserId user) const {
        return folder + "/" + std::to_string(user) + "/" + std::to_string(user) + ".json";
    }
    std::optional<std::string> read(InotifyConfigurationSource& source, UserId user) {
        const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto text = source.read(top, user);
        close(top);
        return text;
    }

    static constexpr UserId alice = 4242;
    static constexpr UserId bob = 4243;
    std::string base;
    std::string folder;
    CaptureLog log;  // read only after the observation has ended
};

using Change = std::pair<UserId, std::optional<std::string>>;

TEST_F(InotifyConfigurationSourceTest, ReportsSavedFilesThenEveryChange) {
    makeUserFolder(alice, alice);
    save(alice, R"({"enabled": true})");
    { std::ofstream(folder + "/notes.txt") << "ignored"; }
    // Changes follow each other closely here; the pace has a test of its own.
    InotifyConfigurationSource source(folder, log, std::chrono::seconds(1), std::chrono::milliseconds(20));
    Changes changes;
    auto observation = source.observe(std::ref(changes));
    EXPECT_EQ(changes.next(), Change(alice, R"({"enabled": true})"));

    save(alice, R"({"enabled": false})");
    EXPECT_EQ(changes.next(), Change(alice, R"({"enabled": false})"));

    {  // written in place: read once closed
        std::ofstream out(path(alice));
        out << "{not json";
    }
    EXPECT_EQ(changes.next(), Change(alice, "{not json"));

    fs::remove(path(alice));
    EXPECT_EQ(changes.next(), Change(alice, std::nullopt));
    // A user whose folder appears later is watched from then on.
    makeUserFolder(bob, bob);
    save(bob, "{}", bob);
    EXPECT_EQ(changes.next(), Change(bob, "{}"));
    observation.reset();
    save(alice, "{}");
    EXPECT_FALSE(changes.next(std::chrono::milliseconds(200))) << "no calls once the observation is dropped";
}

TEST_F(InotifyConfigurationSourceTest, OnlyAFileTheUserAloneControlsCounts) {
    InotifyConfigurationSource source(folder, log);
    makeUserFolder(alice, alice);
    save(alice, "{}");
    EXPECT_EQ(read(source, alice), "{}");
    const struct {
        const char* label;
        std::function<void()> spoil;
    } cases[] = {
        {"owned by another user", [&] { save(alice, "{}", bob); }},
        {"writable by the group", [&] { save(alice, "{}", alice, 0620); }},
        {"writable by everyone", [&] { save(alice, "{}", alice, 0606); }},
        {"a second link to it elsewhere",
         [&] {
             save(alice, "{}");
             fs::create_hard_link(path(alice), base + "/other-name");
         }},
        {"a symbolic link",
         [&] {
             { std::ofstream(base + "/target") << "{}"; }
             ASSERT_EQ(lchown((base + "/target").c_str(), alice, alice), 0);
             fs::remove(path(alice));
             fs::create_symlink(base + "/target", path(alice));
         }},
        {"a FIFO",
         [&] {
             fs::remove(path(alice));
             ASSERT_EQ(mkfifo(path(alice).c_str(), 0600), 0);
             ASSERT_EQ(chown(path(alice).c_str(), alice, alice), 0);
         }},
        {"larger than the cap",
         [&] { save(alice, std::string(InotifyConfigurationSource::maxFileBytes + 1, ' ') + "{}"); }},
        {"in a folder owned by another user", [&] { makeUserFolder(alice, bob); save(alice, "{}"); }},
        {"in a folder others may write to", [&] { save(alice, "{}"); makeUserFolder(alice, alice, 0770); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder + "/" + std::to_string(alice));
        fs::remove(base + "/other-name");
        fs::remove(base + "/target");
        makeUserFolder(alice, alice);
        c.spoil();
        EXPECT_EQ(read(source, alice), std::nullopt) << c.label;
    }
    // The old single-folder layout: a file named for the user directly in the top folder.
    fs::remove_all(folder + "/" + std::to_string(alice));
    { std::ofstream(folder + "/" + std::to_string(alice) + ".json") << "{}"; }
    EXPECT_EQ(read(source, alice), std::nullopt);
}

TEST_F(InotifyConfigurationSourceTest, AnUntrustedTopFolderGivesNoRulesAndOneError) {
    makeUserFolder(alice, alice);
    save(alice, "{}");
    const struct {
        const char* label;
        UserId owner;
        mode_t mode;
    } cases[] = {
        {"writable by everyone", 0, 0777},  // anyone could have made any user's folder
        {"writable by the group", 0, 0775},
        {"an ordinary user's", bob, 0755},  // its owner could rename other users' folders away
    };
    for (const auto& c : cases) {
        ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        CaptureLog caseLog;
        InotifyConfigurationSource source(folder, caseLog, std::chrono::milliseconds(20));
        Changes changes;
        auto observation = source.observe(std::ref(changes));
        EXPECT_FALSE(changes.next(std::chrono::milliseconds(300))) << c.label;
        // Put right, it is read.
        ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_EQ(changes.next(), Change(alice, "{}")) << c.label;
        observation.reset();
        std::size_t errors = 0;
        for (const auto& line : caseLog.messages()) errors += line.find("no rules read from") != std::string::npos;
        EXPECT_EQ(errors, 1u) << c.label << ": once, not once per look";
    }
}

TEST_F(InotifyConfigurationSourceTest, AFolderMissingAtStartOrReplacedLaterIsFollowed) {
    fs::remove_all(folder);
    InotifyConfigurationSource source(folder, log, std::chrono::milliseconds(20), std::chrono::milliseconds(20));
    Changes changes;
    auto observation = source.observe(std::ref(changes));
    makeTop();
    makeUserFolder(alice, alice);
    save(alice, "{}");
    EXPECT_EQ(changes.next(), Change(alice, "{}")) << "the folder came after the filter started";

    // Replaced as a whole: the old one goes away, a new one takes its place.
    fs::rename(folder, base + "/old");
    EXPECT_EQ(changes.next(), Change(alice, std::nullopt));
    makeTop();
    makeUserFolder(bob, bob);
    save(bob, R"({"enabled": true})", bob);
    EXPECT_EQ(changes.next(), Change(bob, R"({"enabled": true})"));
    save(bob, "{}", bob);
    EXPECT_EQ(changes.next(), Change(bob, "{}")) << "the new folder is watched";
}

TEST_F(InotifyConfigurationSourceTest, TheFirstReadingDoesNotHoldUpTheStart) {
    makeUserFolder(alice, alice);
    save(alice, "{}");
    InotifyConfigurationSource source(folder, log);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Changes changes;
    auto observation = source.observe([&](UserId user, const std::optional<std::string>& text) {
        released.wait();  // a reading that takes long
        changes(user, text);
    });
    release.set_value();  // reached only because observe() returned first
    EXPECT_EQ(changes.next(), Change(alice, "{}"));
}

TEST_F(InotifyConfigurationSourceTest, UsersAreListedByFolderReadSmallestFirstThenAllReadIsSaid) {
    const UserId carol = 4244;
    makeUserFolder(alice, alice);
    save(alice, std::string(20000, ' ') + "{}");  // the large file, and the lowest uid
    makeUserFolder(bob, bob);
    save(bob, "{}", bob);
    makeUserFolder(carol, carol);  // a folder, no file yet
    EXPECT_EQ(InotifyConfigurationSource::usersWithFolders(folder), (std::set<UserId>{alice, bob, carol}));
    EXPECT_TRUE(InotifyConfigurationSource::usersWithFolders(base + "/missing").empty());

    InotifyConfigurationSource source(folder, log);
    std::promise<std::size_t> allRead;
    Changes changes;
    std::atomic<std::size_t> calls{0};
    source.onAllRead = [&] { allRead.set_value(calls.load()); };
    auto observation = source.observe([&](UserId user, const std::optional<std::string>& text) {
        ++calls;
        changes(user, text);
    });
    EXPECT_EQ(changes.next()->first, bob) << "the small file first";
    EXPECT_EQ(changes.next()->first, alice);
    auto said = allRead.get_future();
    ASSERT_EQ(said.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(said.get(), 2U) << "said once every user present was read";
}

TEST_F(InotifyConfigurationSourceTest, AFileRewrittenInALoopIsReadAtItsPaceEndingWithTheLastWrite) {
    constexpr auto pace = std::chrono::milliseconds(200);
    makeUserFolder(alice, alice);
    makeUserFolder(bob, bob);
    save(alice, R"({"n": 0})");
    InotifyConfigurationSource source(folder, log, std::chrono::seconds(1), pace);
    Changes changes;
    auto observation = source.observe(std::ref(changes));
    ASSERT_EQ(changes.next(), Change(alice, R"({"n": 0})"));
    const auto started = std::chrono::steady_clock::now();
    const int writes = 300;
    for (int n = 1; n <= writes; ++n) {
        save(alice, R"({"n": )" + std::to_string(n) + "}");
        if (n == writes / 2) save(bob, "{}", bob);
    }
    const std::string last = R"({"n": )" + std::to_string(writes) + "}";
    std::size_t readsOfAlice = 0;
    bool bobRead = false;
    for (;;) {
        const auto change = changes.next();
        ASSERT_TRUE(change) << "the last write never came";
        if (change->first == bob) {
            bobRead = true;
            continue;
        }
        ++readsOfAlice;
        if (change->second == last) break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(bobRead || changes.next() == Change(bob, "{}")) << "another user's change is read too";
    // Readings of one user are at least `pace` apart.
    EXPECT_LE(readsOfAlice, static_cast<std::size_t>(elapsed / pace) + 1);
    EXPECT_LT(readsOfAlice, static_cast<std::size_t>(writes) / 10) << "coalesced, not one reading per write";
    EXPECT_FALSE(changes.next(pace * 3)) << "nothing after the last write";
}

TEST(InotifyConfigurationSourceNamesTest, OnlyUidNamedFolders) {
    const struct {
        const char* name;
        std::optional<UserId> user;
    } cases[] = {
        {"1000", 1000}, {"0", 0},         {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"01000", std::nullopt}, {".1000", std::nullopt}, {"1000.json", std::nullopt},
        {"alice", std::nullopt}, {"", std::nullopt},   {"-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InotifyConfigurationSource::userOf(c.name), c.user) << c.name;
}

}  // namespace
}  // namespace norvane
