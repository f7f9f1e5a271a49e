#pragma once
// The desktop's applications on KDE Plasma's KWin (Wayland, XWayland windows
// included), through our KWin script (KWinScriptLink).
//
// KWin reports every window it manages, Wayland and XWayland alike, so this
// one back end names both. An application is the set of windows of one
// process and identifier. A window is named once, when first needed, by the
// one identity function (toplevelName) from its app id (the desktop file
// name KWin gives, else its resource class) and its process: for a Wayland
// window the process id is KWin's word (from the client's socket); for an
// XWayland window KWin's process id is only the _NET_WM_PID the client wrote,
// so the X server is asked instead (X-Resource), and without an answer the
// window has no process and its name rests on its claims alone (which never
// reach an identity that is never blocked). The name is kept for the
// window's life: dropped when the window goes, says something else of itself,
// or the installed desktop entries change.
//
// The observer hears of every newly active window, of a window that comes to
// an application that was hidden, and of one such an application shows
// again by itself. Hiding minimises every window of the application;
// activating unminimises and activates its window that was active last.
//
// KWin hands the keyboard to a new window, and to one a script activates,
// even over an exclusive overlay: whenever another window than the shield's
// becomes active (a window of ours too: the shield covers it) and the shield
// is still up once the blocker has decided (`shieldUp`), the keyboard is
// given back to the shield's panel that takes it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Workspace.h"
#include "platform/linux/desktop/ApplicationIdentity.h"
#include "platform/linux/desktop/DesktopEntries.h"
#include "platform/linux/desktop/kwin/KWinScriptLink.h"

namespace norvane {

class KWinWorkspace final : public Workspace {
public:
    // Where the facts come from; the real ones outside tests.
    struct Sources {
        std::function<const DesktopEntries&()> entries;
        ApplicationFacts (*processFactsOf)(pid_t) = processFacts;
        // The process behind an XWayland window, from the X server; 0 when it cannot tell.
        std::function<pid_t(uint32_t)> x11ProcessOf;
        // Whether our shield shows now and wants the keyboard.
        std::function<bool()> shieldUp;
        pid_t ownProcess = 0;
    };

    // The script from the bundle, on the session bus (or the bus at
    // `busAddress`); nothing without a bus.
    static std::unique_ptr<KWinWorkspace> connect(LogSink& log, std::filesystem::path script = defaultScript(),
                                                  const std::string& busAddress = {},
                                                  KWinScriptOptions options = {});
    // The same with the facts' sources given (tests).
    static std::unique_ptr<KWinWorkspace> connect(LogSink& log, Sources sources, std::filesystem::path script,
                                                  const std::string& busAddress, KWinScriptOptions options = {});
    // share/norvane/kwin/norvane-kwin.js beside the program.
    static std::filesystem::path defaultScript();
    ~KWinWorkspace() override;

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const override;
    bool hide(const RunningApplication& application) override;
    void activate(const RunningApplication& application) override;
    void setActivationObserver(std::function<void(const RunningApplication&)> onActivate) override;

    // How many windows were named since the start (each once for its life).
    [[nodiscard]] unsigned namings() const { return named; }

private:
    struct Window {
        KWinWindowReport report;
        uint64_t added = 0;      // order of arrival: the oldest first
        uint64_t activated = 0;  // when it was last active; 0 never
        mutable std::optional<RunningApplication> application;  // its name, once asked
    };

    KWinWorkspace(LogSink& log, Sources sources);
    void scriptStarted();
    void windowReported(const KWinWindowReport& report);
    void windowGone(const std::string& id);
    void activeChanged(const std::string& id);
    void tell(const RunningApplication& application) const;
    void giveShieldTheKeyboard();
    [[nodiscard]] const RunningApplication& applicationOf(const Window& window) const;
    [[nodiscard]] RunningApplication withRegular(const RunningApplication& application) const;
    [[nodiscard]] bool ours(const Window& window) const;
    [[nodiscard]] bool shieldPanel(const Window& window) const;
    [[nodiscard]] static bool sameApplication(const RunningApplication& a, const RunningApplication& b);
    [[nodiscard]] bool wasHidden(const RunningApplication& application) const;
    void forgetNames();

    Logger log;
    Sources sources;
    std::unique_ptr<KWinScriptLink> link;
    std::function<void(const RunningApplication&)> observer;
    std::map<std::string, Window> windows;
    std::string activeId;        // empty: nothing active
    std::string lastReported;    // the window the observer last heard of
    std::vector<RunningApplication> hiddenApps;  // hidden by us and not activated since
    uint64_t clock = 0;
    mutable unsigned named = 0;
    guint keyboardIdle = 0;
};

}  // namespace norvane
