#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include "platform/Workspace.h"

namespace norvane {

// A desktop the test arranges: which application is in front, which are
// running; records hide and activate requests.
class FakeWorkspace final : public Workspace {
public:
    [[nodiscard]] std::optional<RunningApplication> frontmostApplication() const override { return front; }
    [[nodiscard]] std::vector<RunningApplication> runningApplications(const std::string& id) const override {
        std::vector<RunningApplication> out;
        for (const auto& app : running)
            if (app.bundleIdentifier == id) out.push_back(app);
        return out;
    }
    bool hide(const RunningApplication& app) override {
        hidden.push_back(app);
        return hideSucceeds;
    }
    void activate(const RunningApplication& app) override { activated.push_back(app); }
    void setActivationObserver(std::function<void(const RunningApplication&)> observer) override {
        onActivate = std::move(observer);
    }

    [[nodiscard]] DesktopReach reach() const override { return reachNow; }
    // The desktop becomes reachable or not, telling the observer.
    void setReach(DesktopReach reach) {
        reachNow = reach;
        if (onReachChange) onReachChange();
    }

    // Brings an application to the front as the desktop would, telling the observer.
    void bringToFront(const RunningApplication& app) {
        front = app;
        if (onActivate) onActivate(app);
    }

    std::optional<RunningApplication> front;
    std::vector<RunningApplication> running;
    bool hideSucceeds = true;
    DesktopReach reachNow = DesktopReach::tracked;
    std::vector<RunningApplication> hidden;
    std::vector<RunningApplication> activated;
    std::function<void(const RunningApplication&)> onActivate;
};

inline RunningApplication runningApp(std::string id, std::string name = {}, bool regular = true) {
    RunningApplication out;
    out.bundleIdentifier = std::move(id);
    if (!name.empty()) out.localizedName = std::move(name);
    out.regular = regular;
    return out;
}

}  // namespace norvane
