#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/Bridge.h"
#include "platform/Clock.h"
#include "platform/MainLoop.h"
#include "platform/StatusItem.h"

namespace norvane {

// The "LiveActivity" plugin: mirrors the page's running session in the status
// area as a ticking timer with Pause/Continue, Skip and "5 More Minutes", and
// queues the user's menu choices as commands for the page to collect. The page owns the session; this
// side only displays it and advances it through the phases announced ahead.
class MenuBarTimer final : public MacPlugin, public std::enable_shared_from_this<MenuBarTimer> {
public:
    struct Step {
        std::string phase = "work";
        Instant endsAt;
        int round = 1;
    };

    struct Session {
        std::string habitName = "Focus";
        std::string phase = "work";
        Instant startedAt;
        std::optional<Instant> endsAt;
        int round = 1;
        int rounds = 1;
        std::string runId;
        std::optional<Instant> pausedAt;
        std::vector<Step> upcoming;

        // Nothing when "runId" is not text or "startedAt" not a number; other
        // members fall back to their defaults, steps without "endsAt" are dropped.
        static std::optional<Session> parse(const Json& d);
        // Moves through every upcoming step whose predecessor ended by `now`.
        void advance(Instant now);
        // pausedAt when paused, else `now`: a paused session neither counts nor advances.
        [[nodiscard]] Instant displayInstant(Instant now) const { return pausedAt.value_or(now); }
        // Remaining seconds with an end, elapsed seconds without; never below 0.
        [[nodiscard]] long long secondsShown(Instant display) const;
    };

    // "m:ss" below an hour, "h:mm:ss" from an hour on.
    static std::string formatTime(long long seconds);

    MenuBarTimer(Bridge& bridge, std::function<void()> showWindow, MainLoop& loop, Clock& clock, StatusBar& statusBar);

    [[nodiscard]] std::string name() const override { return "LiveActivity"; }
    [[nodiscard]] std::vector<std::string> methods() const override { return {"sync", "takeCommands"}; }
    [[nodiscard]] std::vector<std::string> events() const override { return {"command"}; }
    void handle(const std::string& method, const Json& options, Completion done) override;

    // Menu actions. Skip and extend name the phase they were chosen in, so
    // the page can tell a choice made just before a change of phase from
    // one meant for the phase it is in now.
    void togglePause();
    void skip();
    void extend();
    void open();

    [[nodiscard]] const std::optional<Session>& session() const { return current; }

private:
    void update();
    void render();
    void queue(const char* kind, bool withPhase);
    std::vector<StatusMenuEntry> makeMenu();

    Bridge& bridge;
    std::function<void()> showWindow;
    MainLoop& loop;
    Clock& clock;
    StatusBar& statusBar;
    std::unique_ptr<StatusItem> item;
    TimerHandle ticker;
    std::optional<Session> current;
    std::vector<Json> commands;
    // The phase the menu was built for: the ticker rebuilds it when the
    // session moves on by itself.
    std::string menuPhase;
    int menuRound = 0;
};

}  // namespace norvane
