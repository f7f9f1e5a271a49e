#pragma once
#include "platform/Log.h"
#include "platform/Workspace.h"

namespace norvane {

// A workspace that cannot see the desktop's applications: it reports no front
// application and no running ones, hides and activates nothing, and never
// reports an activation. It says so once in the log, so that a blocker that
// shields nothing is explained. Stands in until a desktop back end is present.
class UnsupportedWorkspace final : public Workspace {
public:
    explicit UnsupportedWorkspace(LogSink& log) : log(log, "com.wrenfield.app", "blocking") {}

    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override;
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string&) const override;
    bool hide(const RunningApplication&) override;
    void activate(const RunningApplication&) override;
    void setActivationObserver(std::function<void(const RunningApplication&)>) override;

private:
    void sayOnce() const;

    Logger log;
    mutable bool said = false;
};

}  // namespace norvane
