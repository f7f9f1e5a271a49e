#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// One running application as the desktop reports it. Identifier and display
// name may be missing; `regular` is false for applications without a normal,
// taskbar-visible window (panels, daemons, agents).
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    bool regular = true;
    int processId = 0;  // tells instances of the same identifier apart; 0 when unknown

    bool operator==(const RunningApplication&) const = default;
};

// Whether the desktop lets this application see and hide other applications,
// and if not, what the user can do about it.
enum class DesktopReach {
    tracked,            // front application, hide and activate all work
    unsupported,        // no route on this desktop: nothing is shielded
    extensionMissing,   // the desktop needs our extension, which is not installed
    extensionDisabled,  // installed but switched off in the desktop's settings
    restartNeeded,      // installed; the desktop loads it at the next log-in
};

// The desktop's applications: which one is in front, when another comes to the
// front, and the requests to hide or activate one.
class Workspace {
public:
    virtual ~Workspace() = default;
    // The application that receives keyboard input now, or nothing.
    [[nodiscard]] virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The running instances of an identifier, the oldest first.
    [[nodiscard]] virtual std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) const = 0;
    // Hides all windows of the application; answers whether it did.
    virtual bool hide(const RunningApplication& application) = 0;
    // Hands activation to the application and brings it to the front.
    virtual void activate(const RunningApplication& application) = 0;
    // Called on the main thread each time another application comes to the
    // front. One observer slot, owned by the blocker, which sets it once when
    // it is created; setting another replaces it. The workspace keeps the
    // callback for its own life, so it must hold its target weakly.
    virtual void setActivationObserver(std::function<void(const RunningApplication&)> onActivate) = 0;
    // How far this desktop can be followed now; most back ends always can.
    [[nodiscard]] virtual DesktopReach reach() const { return DesktopReach::tracked; }

    // The reach changed (on the main thread), e.g. an extension was enabled.
    std::function<void()> onReachChange;
};

}  // namespace norvane
