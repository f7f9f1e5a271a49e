#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "platform/FilterFlow.h"

namespace norvane {

// When each user's saved configuration is read again after it changed: at
// once when the user's last reading is at least `every` ago, otherwise once
// that much time has passed since it, and then only once however many changes
// came meanwhile. The postponed reading happens after the last change, so
// the last write is always the one applied. Users are paced independently: a
// user rewriting their file in a loop costs one reading per `every`, and
// nobody else's change waits for it. Times are the caller's (a steady clock).
class ReloadSchedule {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    explicit ReloadSchedule(std::chrono::milliseconds every) : every(every) {}

    // The user's configuration changed at `now`. True: read it now (counted
    // as read); false: it is read once due().
    bool changed(UserId user, SteadyTime now);
    // The users whose postponed reading is due at `now`, each counted as read.
    [[nodiscard]] std::vector<UserId> due(SteadyTime now);
    // When the next postponed reading falls due; nothing when none waits.
    [[nodiscard]] std::optional<SteadyTime> next() const;

private:
    struct User {
        SteadyTime lastRead;
        bool waiting = false;
    };

    std::chrono::milliseconds every;
    std::map<UserId, User> users;
};

}  // namespace norvane
