#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ApprovalSettings.h"
#include "platform/FilterActivation.h"
#include "platform/FilterPreferences.h"
#include "platform/IpcClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PackagedFilter.h"
#include "platform/SettingsStore.h"

namespace norvane {

// What the controller is made from; all of it outlives the controller.
struct WebFilterServices {
    MainLoop& loop;
    LogSink& log;
    SettingsStore& settings;
    FilterPreferences& preferences;
    FilterActivation& activation;
    PackagedFilter& package;
    ApprovalSettings& approval;
    IpcClient& ipc;
};

// The application's side of the system web filter: gets the packaged filter
// installed and enabled, keeps its rules current, and hears what it blocked.
// Confined to the main loop. Made shared (its answers and handlers hold it
// weakly and do nothing once it is gone).
class WebFilterController : public std::enable_shared_from_this<WebFilterController> {
public:
    // `unreachable`: enabled and saved, but the filter process does not
    // answer (stopped, removed, or not yet back after a restart); the
    // controller keeps trying on its retry schedule and says `on` again once
    // the filter answers.
    enum class Status { on, pending, off, unreachable };
    static const char* statusText(Status status);

    static constexpr const char* pendingKey = "kestrow.webFilterPending";
    static constexpr const char* versionKey = "kestrow.webFilterVersion";
    static constexpr double firstRetryDelay = 3.0;
    static constexpr double longestRetryDelay = 300.0;

    explicit WebFilterController(WebFilterServices services);
    virtual ~WebFilterController() = default;

    [[nodiscard]] virtual Status status() const { return current; }

    // The rules to hand over at the next apply() (keys "blocked", "allowOnly",
    // "browsers", "exempt"); set by the blocker.
    Json rules = Json::object();

    // At launch: picks up the saved filter, resubmits an activation left
    // pending, replaces a filter of another build, connects. `done` runs once
    // the saved state was read.
    virtual void start(std::function<void()> done = {});
    // Asks for the filter to be installed and switched on; answers on when it
    // already is, else pending (the outcome arrives through onChange). An
    // unreachable filter is installed and started again.
    virtual void enable(std::function<void(Status)> done);
    // Writes `rules` into the saved configuration when the filter is on and
    // they differ from the last ones written. A failure is logged; the next
    // apply tries again. `done` runs once it finished.
    virtual void apply(std::function<void()> done = {});

    // The rules last written into the saved configuration.
    [[nodiscard]] const std::optional<Json>& savedRules() const { return saved; }
    [[nodiscard]] double retryDelay() const { return delay; }

    std::function<void(Status)> onChange;                    // the status changed
    std::function<void(const std::string& host)> onBlocked;  // the filter blocked a connection

private:
    void setStatus(Status status);
    void refreshStatus(std::function<void()> done);
    void submitActivation();
    void activationFinished(long result);
    void activationFailed(const std::string& error);
    void configureFilter(std::function<void()> done);
    void configureFailed(const std::string& error, std::function<void()> done);
    void openSystemSettings();
    void connect();
    void reconnect(const std::string& reason);
    void received(const Json& message);
    // Enabled in the saved configuration, reachable or not.
    [[nodiscard]] bool configured() const { return current == Status::on || current == Status::unreachable; }

    MainLoop& loop;
    SettingsStore& settings;
    FilterPreferences& preferences;
    FilterActivation& activation;
    PackagedFilter& package;
    ApprovalSettings& approval;
    IpcClient& ipc;
    Logger log;

    Status current = Status::off;
    std::shared_ptr<IpcClientConnection> connection;
    double delay = firstRetryDelay;
    std::optional<Json> saved;
    bool opensSettings = false;
    bool configuring = false;
    long nextCallId = 1;
    TimerHandle retryTimer;
};

}  // namespace norvane
