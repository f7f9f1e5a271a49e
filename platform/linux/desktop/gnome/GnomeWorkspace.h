#pragma once
// The desktop's applications in a GNOME Shell session, through our Shell
// extension (GnomeShellBus): the focused window's app id and the Shell's
// process id for it, the window list, minimise and activate by window id.
//
// A window is named by the one identity function (toplevelName) with the
// Shell's process id, once for its life: the name is kept until the window
// leaves the Shell's list, the Shell restarts or the installed desktop
// entries change. An application is the windows of one identity and process.
//
// Reach: tracked while the extension answers; otherwise missing (not
// installed), disabled (not in org.gnome.shell enabled-extensions, or user
// extensions switched off) or restartNeeded (installed and enabled but not
// loaded: the Shell reads new extensions as it starts, so after a log-out; or
// the user's copy was written over while this Shell ran an older one).
// The Shell's own extension signals, the settings and the Shell restarting
// make it look again; a change reaches onReachChange.
#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/InstalledDesktopEntries.h"
#include "platform/linux/desktop/WindowIdentity.h"
#include "platform/linux/desktop/gnome/GnomeExtensionFiles.h"
#include "platform/linux/desktop/gnome/GnomeShellBus.h"

namespace norvane {

// A window as the extension describes it.
struct ShellWindow {
    uint64_t id = 0;
    std::string appId;
    pid_t processId = 0;
    bool regular = true;
};

class GnomeWorkspace final : public Workspace {
public:
    using ProcessFacts = ApplicationFacts (*)(pid_t);
    using Entries = std::function<const DesktopEntries&()>;

    // `entries` gives the installed desktop entries (the XDG folders' when empty).
    GnomeWorkspace(std::shared_ptr<GnomeShellBus> bus, LogSink& log, std::optional<GnomeExtensionFiles> files,
                   Entries entries = {}, ProcessFacts processFactsOf = processFacts);
    ~GnomeWorkspace() override;
    GnomeWorkspace(const GnomeWorkspace&) = delete;
    GnomeWorkspace& operator=(const GnomeWorkspace&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;
    bool hide(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    void setActivationObserver(std::function<void(const RunningApplication&)> onActivate) override;
    [[nodiscard]] DesktopReach reach() const override { return currentReach; }

    // The application a window belongs to, named from the cache when it can be.
    [[nodiscard]] std::optional<RunningApplication> applicationOf(const ShellWindow& window) const;
    // How many windows were named (not taken from the cache) so far.
    [[nodiscard]] unsigned namings() const { return namingCount; }

    // The user's copy of the extension was written now: the Shell running now
    // still runs the copy it read as it started (which may have been anyone's),
    // so nothing counts as tracked until a new Shell starts.
    void extensionRewritten();

    // The oldest interface version this client understands.
    static constexpr unsigned interfaceVersion = 1;

private:
    struct Named {
        std::string appId;
        pid_t processId = 0;
        std::optional<ApplicationName> name;
    };

    [[nodiscard]] std::vector<ShellWindow> windows() const;
    [[nodiscard]] static bool sameApplication(const RunningApplication& a, const RunningApplication& b);
    [[nodiscard]] DesktopReach readReach() const;
    [[nodiscard]] const DesktopEntries& desktopEntries() const;
    void signal(const std::string& name, GVariant* parameters);
    void shellChanged();
    void updateReach();
    void focusChanged(const ShellWindow& window);

    std::shared_ptr<GnomeShellBus> bus;
    Logger log;
    std::optional<GnomeExtensionFiles> files;
    Entries entries;
    ProcessFacts processFactsOf;
    mutable std::unique_ptr<InstalledDesktopEntries> installed;
    mutable std::map<uint64_t, Named> names;  // window id -> its identity, for the window's life
    mutable unsigned namingCount = 0;
    std::function<void(const RunningApplication&)> observer;
    uint64_t lastWindow = 0;
    DesktopReach currentReach = DesktopReach::extensionMissing;
    std::string rewrittenUnder;  // the Shell's unique name when the extension was written
    unsigned token = 0;
    GSettings* shellSettings = nullptr;
    guint extensionSignal = 0;
};

// One window description of the extension's "(tsub)".
ShellWindow shellWindowFrom(GVariant* value);

}  // namespace norvane
