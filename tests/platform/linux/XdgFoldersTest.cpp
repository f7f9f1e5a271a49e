/*
 * Runs two path functions under different values of HOME, XDG_STATE_HOME and XDG_DATA_HOME and
 * compares the results with a table. Scoped guards change the process environment and put it back,
 * so one row cannot leak into the next. The paths must follow the environment at the time of the
 * call, since the rows differ in nothing else.
 */
#include "platform/linux/system/XdgFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace norvane {
namespace {

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        // Copied into a string, because the pointer from getenv may stop being valid once setenv
        // changes the variable.
        if (const char* old = std::getenv(name)) previous = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        // An empty optional means the variable did not exist before, which is restored by
        // unsetting it, not by an empty value.
        if (previous) setenv(name, previous->c_str(), 1);
        else unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

TEST(XdgFoldersTest, AbsoluteBaseDirectoriesWinAndOthersFallBackToHome) {
    const ScopedEnvironment home("HOME", "/home/u");
    const struct { const char* state; const char* data; const char* wantState; const char* wantSounds; } cases[] = {
        {"/var/state", "/var/data", "/var/state/norvane/notifications.json", "/var/data/sounds"},
        {nullptr, nullptr, "/home/u/.local/state/norvane/notifications.json", "/home/u/.local/share/sounds"},
        {"", "", "/home/u/.local/state/norvane/notifications.json", "/home/u/.local/share/sounds"},
        {"relative/state", "relative", "/home/u/.local/state/norvane/notifications.json", "/home/u/.local/share/sounds"},
    };
    for (const auto& c : cases) {
        const ScopedEnvironment state("XDG_STATE_HOME", c.state);
        const ScopedEnvironment data("XDG_DATA_HOME", c.data);
        EXPECT_EQ(notificationStateFile(), c.wantState) << (c.state ? c.state : "unset");
        EXPECT_EQ(userSoundsFolder(), c.wantSounds) << (c.data ? c.data : "unset");
    }
}

}  // namespace
}  // namespace norvane
