// The entries follow the folders while the program runs, on the real file
// system and the GLib main loop (waits are on the entries themselves,
// bounded).
#include "platform/linux/desktop/InstalledDesktopEntries.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// Sleeps between events instead of spinning, and returns whether the condition held in time. The
// condition is tested before the first wait, so one that already holds returns at once.
bool waitFor(const std::function<bool()>& done, double seconds = 20) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    // A blocking iteration wakes only when some source is ready. This empty 50 ms timer makes sure
    // one is, so the deadline is looked at even when no file event ever comes.
    const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = done();
    while (!ok && g_get_monotonic_time() < deadline) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    // The timer sits on the default context and would go on firing in later tests if it were left
    // there.
    g_source_remove(tick);
    return ok;
}

class InstalledDesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/norvane-installed-XXXXXX";
        root = mkdtemp(pattern);
        // Only the user's folder is made; the system one stays absent so that a test can create it
        // later.
        fs::create_directories(root / "user/applications");
    }
    void TearDown() override { fs::remove_all(root); }
    // Writes ".<id>.tmp" in the same folder and renames it to "<id>.desktop", so the entry appears
    // under its real name in one step and complete. The stream is a temporary that is closed at
    // the end of its statement, before the rename.
    static void install(const fs::path& folder, const std::string& id, const std::string& name) {
        const auto temporary = folder / ("." + id + ".tmp");
        std::ofstream(temporary) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << "\n";
        fs::rename(temporary, folder / (id + ".desktop"));  // as package managers do
    }
    fs::path root;
};

TEST_F(InstalledDesktopEntriesTest, EntriesInstalledAndRemovedWhileRunningAreFollowed) {
    install(root / "user/applications", "org.example.Early", "Early");
    // The system folder does not exist yet.
    InstalledDesktopEntries installed({(root / "user/applications").string(), (root / "system/applications").string()});
    // No waiting here: entries present beforehand are available as soon as the object exists.
    ASSERT_TRUE(installed.current().byId("org.example.Early"));

    install(root / "user/applications", "org.example.Late", "Late");
    EXPECT_TRUE(waitFor([&] { return installed.current().byId("org.example.Late") != nullptr; })) << "new entry";

    // Folder and entry are made back to back, so the entry may already be there by the time the
    // new folder is noticed; it must be found even so.
    fs::create_directories(root / "system/applications");
    install(root / "system/applications", "org.example.System", "System");
    EXPECT_TRUE(waitFor([&] { return installed.current().byId("org.example.System") != nullptr; }))
        << "entry in a folder made since";

    fs::remove(root / "user/applications/org.example.Early.desktop");
    EXPECT_TRUE(waitFor([&] { return installed.current().byId("org.example.Early") == nullptr; })) << "removed entry";
}

TEST_F(InstalledDesktopEntriesTest, APackageWorthOfEntriesIsReadOnceItHasSettled) {
    InstalledDesktopEntries installed({(root / "user/applications").string()});
    int changes = 0;
    installed.onChange = [&] { ++changes; };
    constexpr int files = 30;
    // Every install creates, writes and renames a file, so 30 of them raise far more events than
    // the 3 readings allowed below.
    for (int i = 0; i < files; ++i) install(root / "user/applications", "org.example.App" + std::to_string(i), "App");
    ASSERT_TRUE(waitFor([&] { return installed.current().size() == files; }));
    // Without settling, each file (several events apiece) would be a reading.
    EXPECT_LE(installed.readings(), 3u);
    EXPECT_GE(changes, 1);
}

}  // namespace
}  // namespace norvane
