#pragma once
// The desktop's applications on a wlroots compositor (Sway, Hyprland, labwc,
// river, ...) through foreign-toplevel management (ForeignToplevels).
//
// The front application is the activated toplevel's; an application is the
// set of toplevels of one process, or of one identifier where no process is
// known. Every toplevel is `regular` (the protocol lists only the windows a
// user works in; panels and backgrounds are layer surfaces, not toplevels).
// The observer hears of each toplevel that becomes the activated one.
//
// Identity: toplevelName() over the app id (for an XWayland window, sway
// sends its X11 class) and the process id where the compositor tells it. Sway
// does, through its IPC (`get_tree` gives each view's pid from its socket
// credentials): a toplevel whose pid is this process's is ours, and one that
// only claims our app id or a desktop component's is refused as that. The
// protocol itself carries no pid: on other wlroots compositors the identity
// rests on the app id alone, which any client chooses, and so never reaches
// one that is never blocked. A toplevel is bound to its sway view only on a
// fact sway gives about it (ToplevelBinding: sway's focused view when it is
// the activated one, or the one view of an app id that one toplevel has),
// never by its title or the tree's order; once bound, its identity is kept
// until it closes: an activation costs no round trip. An unbound toplevel is
// named by its claim without a process (so never ours, never a component's)
// and asked about again each time.
//
// Hiding: sway accepts foreign-toplevel's minimise and ignores it (it has no
// minimised state), so on sway every view of the application is moved to the
// scratchpad through its IPC, and activating one brings it back to the
// workspace in front, tiled again; elsewhere the toplevels are minimised and
// activate() asks the compositor to activate the newest one. The toplevel the
// compositor activates in the hidden one's place, right after, is not
// reported: the shield holds the keyboard over it, and the user did not come
// to it (on X11 the shield itself is the active window then).
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/InstalledDesktopEntries.h"
#include "platform/linux/desktop/WindowIdentity.h"
#include "platform/linux/desktop/wlroots/ForeignToplevels.h"
#include "platform/linux/desktop/wlroots/SwayIpc.h"

namespace norvane {

class WlrootsWorkspace final : public Workspace {
public:
    // Connects to $WAYLAND_DISPLAY (and sway's $SWAYSOCK where set); nothing
    // when the compositor does not offer foreign-toplevel management.
    static std::unique_ptr<WlrootsWorkspace> connect(LogSink& log);
    ~WlrootsWorkspace() override;
    WlrootsWorkspace(const WlrootsWorkspace&) = delete;
    WlrootsWorkspace& operator=(const WlrootsWorkspace&) = delete;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;
    bool hide(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    void setActivationObserver(std::function<void(const RunningApplication&)> onActivate) override;

    // How many toplevels were named (identity computed) so far.
    [[nodiscard]] unsigned namings() const { return named; }

private:
    // What is known of a toplevel for its life.
    struct Known {
        std::optional<ApplicationName> name;
        int processId = 0;
        int64_t container = 0;  // its sway view; 0 when unknown
    };

    WlrootsWorkspace(std::unique_ptr<ForeignToplevels> toplevels, std::optional<SwayIpc> sway, LogSink& log);
    const Known& knownOf(const Toplevel& toplevel) const;
    [[nodiscard]] std::optional<RunningApplication> applicationOf(const Toplevel& toplevel) const;
    [[nodiscard]] std::vector<const Toplevel*> toplevelsOf(const RunningApplication& application) const;
    [[nodiscard]] const DesktopEntries& entries() const;
    void changed(uint64_t key, ToplevelList::Change change);

    std::unique_ptr<ForeignToplevels> toplevels;
    mutable std::optional<SwayIpc> sway;
    Logger log;
    std::function<void(const RunningApplication&)> observer;
    mutable std::unique_ptr<InstalledDesktopEntries> installed;
    mutable std::map<uint64_t, Known> known;  // the identity cache, by toplevel
    mutable Known unsettled;                  // the last naming that is not kept
    std::set<int64_t> scratched;              // sway views we moved to the scratchpad
    uint64_t reported = 0;                    // the toplevel last reported in front
    int64_t handOnUntil = 0;                  // monotonic time; see hide()
    // How long after hiding the front application the compositor's next
    // activation counts as its handing on (it comes in the same moment).
    static constexpr int64_t handOnMicroseconds = 500'000;
    mutable unsigned named = 0;
};

}  // namespace norvane
