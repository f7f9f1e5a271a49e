// norvane-browser-host: the native-messaging host that a browser starts for
// Norvane's companion extension. It relays between the extension (standard
// input and output) and the running application (a socket of this user), and
// tells the application which browser it serves: the identity of the process
// that started it, named as the application names the windows in front.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux/desktop/ApplicationIdentity.h"
#include "platform/linux/browser/BrowserHost.h"
#include "platform/linux/browser/CompanionBrowserTabs.h"
#include "platform/linux/browser/CompanionSocket.h"

int main() {
    const auto complain = [](const std::string& why) { std::fprintf(stderr, "norvane-browser-host: %s\n", why.c_str()); };
    const pid_t browser = ::getppid();
    const auto identifier = norvane::applicationIdentifier(norvane::processFacts(browser));
    if (!identifier || !norvane::CompanionBrowserTabs::serves(*identifier)) {
        complain("started by " + identifier.value_or("an unknown program") + ", which is not a browser Norvane serves");
        return 1;
    }
    const auto socket = norvane::companionSocketPath();
    if (!socket) {
        complain("XDG_RUNTIME_DIR is not set: there is no place to meet Norvane");
        return 1;
    }
    norvane::BrowserHostEnds ends;
    ends.application = *socket;
    ends.hello = {{"type", "hello"}, {"browser", *identifier}, {"pid", browser}};
    ends.complain = complain;
    return norvane::runBrowserHost(ends);
}
