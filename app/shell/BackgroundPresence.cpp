#include "app/shell/BackgroundPresence.h"

namespace norvane {

BackgroundPresence::BackgroundPresence(MainLoop& loop, StatusBar& statusBar, LogSink& log, BackgroundWork work,
                                       std::function<void()> open, std::function<void()> quit)
    : loop(loop),
      statusBar(statusBar),
      log(log, "com.wrenfield.app", "shell"),
      work(std::move(work)),
      open(std::move(open)),
      quit(std::move(quit)) {}

bool BackgroundPresence::windowGone() {
    const auto why = reasons();
    if (why.empty()) {
        log.notice("no window and nothing to do in the background: quitting");
        if (quit) quit();
        return false;
    }
    std::string list;
    for (const auto& reason : why) list += (list.empty() ? "" : ", ") + reason;
    log.notice("running in the background for " + list);
    background = true;
    if (item) return true;
    item = statusBar.addItem({"com.wrenfield.app", "Norvane", itemKey});
    item->setMenu({
        {StatusMenuEntry::Kind::item, openTitle, [this] { if (open) open(); }},
        StatusMenuEntry::separator(),
        {StatusMenuEntry::Kind::item, quitTitle, [this] { if (quit) quit(); }},
    });
    return true;
}

void BackgroundPresence::windowShown() {
    background = false;
    if (!item) return;
    loop.post([this, alive = std::weak_ptr<bool>(alive)] {
        if (!alive.expired() && !background) item.reset();
    });
}

}  // namespace norvane
