#pragma once
#include <functional>
#include <optional>
#include <string>
#include "platform/Json.h"

namespace norvane {

// The application's side of the system web filter: its status, the rules it is
// handed, and what it reports back.
//
// This version keeps the rules in memory only: no filter is installed, so the
// status stays off and nothing is ever reported blocked. Website blocking then
// rests on the browser guard and the shield.
class WebFilterController {
public:
    enum class Status { on, pending, off };
    static const char* statusText(Status status);

    virtual ~WebFilterController() = default;

    [[nodiscard]] virtual Status status() const { return Status::off; }

    // The rules to hand over at the next apply() (keys "blocked", "allowOnly",
    // "browsers", "exempt").
    Json rules = Json::object();

    // Hands the current rules to the filter; does nothing when they equal the
    // last ones handed over. `done` runs once it finished.
    virtual void apply(std::function<void()> done = {});
    // Asks the system to install and switch on the filter; answers the status.
    virtual void enable(std::function<void(Status)> done);
    // Brings the filter up to date at launch.
    virtual void start(std::function<void()> done = {});

    // The last rules handed over, if any.
    [[nodiscard]] const std::optional<Json>& appliedRules() const { return applied; }

    std::function<void(Status)> onChange;                 // the status changed
    std::function<void(const std::string& host)> onBlocked;  // the filter blocked a connection

protected:
    std::optional<Json> applied;
};

}  // namespace norvane
