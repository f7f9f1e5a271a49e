#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/StatusItem.h"

namespace norvane {

// Why the application must go on running without a window (a reminder still
// to fire, a focus session, blocking that holds while a habit is due, the web
// filter's reports): one short phrase per reason, none when it may end.
using BackgroundWork = std::function<std::vector<std::string>()>;

// A Linux desktop has no Dock that keeps a windowless application reachable.
// So once no window shows, the application either stays with an item in the
// status area ("Open Norvane", "Quit") while it has work to do, or ends.
class BackgroundPresence {
public:
    static constexpr const char* itemKey = "presence";
    static constexpr const char* openTitle = "Open Norvane";
    static constexpr const char* quitTitle = "Quit";

    BackgroundPresence(MainLoop& loop, StatusBar& statusBar, LogSink& log, BackgroundWork work,
                       std::function<void()> open, std::function<void()> quit);
    ~BackgroundPresence() { *alive = false; }
    BackgroundPresence(const BackgroundPresence&) = delete;
    BackgroundPresence& operator=(const BackgroundPresence&) = delete;

    // No window shows any more (the last one was closed, or none was shown at
    // a start in the background): stays in the status area while there is
    // work, else quits. Answers whether it stays.
    bool windowGone();
    // A window shows again: its menus take over from the status item, which
    // goes on the next turn of the loop (its own menu may have asked for the
    // window).
    void windowShown();

    // The reasons to go on now.
    [[nodiscard]] std::vector<std::string> reasons() const { return work ? work() : std::vector<std::string>{}; }
    [[nodiscard]] bool inBackground() const { return background; }

private:
    MainLoop& loop;
    StatusBar& statusBar;
    Logger log;
    BackgroundWork work;
    std::function<void()> open;
    std::function<void()> quit;
    std::unique_ptr<StatusItem> item;
    bool background = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace norvane
