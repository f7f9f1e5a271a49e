#include "platform/linux/browser/BrowserCompanions.h"

#include <gio/gio.h>

#include <cstdlib>

#include "platform/linux/browser/CompanionSocket.h"
#include "platform/linux/browser/NativeHostManifests.h"

namespace norvane {

BrowserCompanions::BrowserCompanions(const Clock& clock, LogSink& log) : companionTabs(clock, log) {
    Logger logger(log, "com.wrenfield.app", "browser");
    // As a second launch does: the running application shows its window.
    companionTabs.onShow = [] {
        if (auto* application = g_application_get_default()) g_application_activate(application);
    };
    if (const auto socket = companionSocketPath()) {
        std::string error;
        listener = CompanionListener::start(companionTabs, *socket, log, error);
        if (!listener) logger.error("browser companions cannot reach Norvane: " + error);
    } else {
        logger.error("browser companions cannot reach Norvane: XDG_RUNTIME_DIR is not usable");
    }
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const auto host = installedBrowserHost();
    if (!home || home[0] != '/' || !host) return;
    const auto configHome = config && config[0] == '/' ? std::optional<std::filesystem::path>(config) : std::nullopt;
    installNativeHostManifests(nativeHostFolders(home, configHome), *host, log);
}

}  // namespace norvane
