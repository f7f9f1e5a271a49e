#pragma once
#include <memory>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/linux/browser/CompanionBrowserTabs.h"
#include "platform/linux/browser/CompanionListener.h"

namespace norvane {

// The browser guard's way into the browsers of this user: the companion tabs,
// the socket their hosts connect to, and the hosts' manifests written for
// the browsers this user has (when the host is installed beside the program).
// Made once the application knows it is the only instance of its user.
class BrowserCompanions {
public:
    BrowserCompanions(const Clock& clock, LogSink& log);
    [[nodiscard]] BrowserTabs& tabs() { return companionTabs; }

private:
    CompanionBrowserTabs companionTabs;
    std::unique_ptr<CompanionListener> listener;
};

}  // namespace norvane
