#pragma once
#include <string>

#include "platform/Log.h"
#include "platform/Workspace.h"

namespace norvane {

// A workspace that cannot see the desktop's applications: it reports no front
// application and no running ones, hides and activates nothing, and never
// reports an activation. It says so once in the log, so that a blocker that
// shields nothing is explained, and its reach tells the page.
class UnsupportedWorkspace final : public Workspace {
public:
    // `desktop` names the desktop for the log line ("GNOME on Wayland", ...).
    explicit UnsupportedWorkspace(LogSink& log, std::string desktop = "this desktop")
        : log(log, "com.wrenfield.app", "blocking"), desktop(std::move(desktop)) {}

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string&) const override;
    bool hide(const RunningApplication&) override;
    void activate(const RunningApplication&) override;
    void setActivationObserver(std::function<void(const RunningApplication&)>) override;
    [[nodiscard]] DesktopReach reach() const override { return DesktopReach::unsupported; }

private:
    void sayOnce() const;

    Logger log;
    std::string desktop;
    mutable bool said = false;
};

}  // namespace norvane
