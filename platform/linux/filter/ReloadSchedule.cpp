/*
 * Keeps one last-read time and one waiting flag per user: changed either grants a reading or sets
 * the flag, and due later clears it.
 */
#include "platform/linux/filter/ReloadSchedule.h"

namespace norvane {

bool ReloadSchedule::changed(UserId user, SteadyTime now) {
    const auto [found, first] = users.try_emplace(user);
    User& u = found->second;
    // A new user's lastRead is only the clock's epoch, which may itself be recent, so first is
    // tested separately.
    if (first || now - u.lastRead >= every) {
        u.lastRead = now;
        u.waiting = false;
        return true;
    }
    u.waiting = true;
    return false;
}

std::vector<UserId> ReloadSchedule::due(SteadyTime now) {
    std::vector<UserId> ready;
    for (auto& [user, u] : users) {
        if (!u.waiting || now - u.lastRead < every) continue;
        u.lastRead = now;
        u.waiting = false;
        ready.push_back(user);
    }
    return ready;
}

std::optional<ReloadSchedule::SteadyTime> ReloadSchedule::next() const {
    std::optional<SteadyTime> soonest;
    for (const auto& [user, u] : users)
        if (u.waiting && (!soonest || u.lastRead + every < *soonest)) soonest = u.lastRead + every;
    return soonest;
}

}  // namespace norvane
