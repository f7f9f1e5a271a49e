#include "app/timer/MenuBarTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include "platform/JsonMembers.h"

namespace norvane {
namespace {

std::optional<Instant> instant(const Json& d, const char* key) {
    const auto* v = jsonMember(d, key);
    if (v && v->is_number()) return instantFromMilliseconds(v->get<double>());
    return std::nullopt;
}

// The integer value of a number, saturated so a huge or non-finite number
// cannot overflow the conversion.
int integer(const Json& d, const char* key, int fallback) {
    const auto* v = jsonMember(d, key);
    if (!v || !v->is_number()) return fallback;
    if (v->is_number_integer()) {
        if (v->is_number_unsigned()) return static_cast<int>(std::min<uint64_t>(v->get<uint64_t>(), std::numeric_limits<int>::max()));
        const auto n = v->get<int64_t>();
        return static_cast<int>(std::clamp<int64_t>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    const double n = std::trunc(v->get<double>());
    if (std::isnan(n)) return fallback;
    return static_cast<int>(std::clamp(n, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

}  // namespace

std::optional<MenuBarTimer::Session> MenuBarTimer::Session::parse(const Json& d) {
    if (!d.is_object()) return std::nullopt;
    Session s;
    auto runId = jsonText(d, "runId");
    auto startedAt = instant(d, "startedAt");
    if (!runId || !startedAt) return std::nullopt;
    s.runId = std::move(*runId);
    s.startedAt = *startedAt;
    if (const auto* steps = jsonMember(d, "upcoming"); steps && steps->is_array()) {
        for (const auto& step : *steps) {
            if (!step.is_object()) continue;
            const auto endsAt = instant(step, "endsAt");
            if (!endsAt) continue;
            s.upcoming.push_back({jsonText(step, "phase").value_or("work"), *endsAt, integer(step, "round", 1)});
        }
    }
    s.habitName = jsonText(d, "habitName").value_or("Focus");
    s.phase = jsonText(d, "phase").value_or("work");
    s.endsAt = instant(d, "endsAt");
    s.round = integer(d, "round", 1);
    s.rounds = integer(d, "rounds", 1);
    s.pausedAt = instant(d, "pausedAt");
    return s;
}

void MenuBarTimer::Session::advance(Instant now) {
    size_t taken = 0;
    while (endsAt && *endsAt <= now && taken < upcoming.size()) {
        const Step& step = upcoming[taken++];
        startedAt = *endsAt;
        phase = step.phase;
        endsAt = step.endsAt;
        round = step.round;
    }
    upcoming.erase(upcoming.begin(), upcoming.begin() + static_cast<std::ptrdiff_t>(taken));
}

long long MenuBarTimer::Session::secondsShown(Instant display) const {
    const double difference = endsAt ? (*endsAt - display).count() : (display - startedAt).count();
    const double whole = std::trunc(difference);
    if (!(whole > 0)) return 0;  // negative or NaN
    return whole >= 9.0e18 ? static_cast<long long>(9.0e18) : static_cast<long long>(whole);
}

std::string MenuBarTimer::formatTime(long long seconds) {
    char buffer[48];
    if (seconds < 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", seconds / 60, seconds % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return buffer;
}

MenuBarTimer::MenuBarTimer(Bridge& bridge, std::function<void()> showWindow, MainLoop& loop, Clock& clock,
                           StatusBar& statusBar)
    : bridge(bridge), showWindow(std::move(showWindow)), loop(loop), clock(clock), statusBar(statusBar) {}

void MenuBarTimer::handle(const std::string& method, const Json& options, Completion done) {
    if (method == "sync") {
        const auto* session = jsonMember(options, "session");
        current = session && session->is_object() ? Session::parse(*session) : std::nullopt;
        update();
        return done();
    }
    if (method == "takeCommands") {
        Json list = Json::array();
        for (auto& command : commands) list.push_back(std::move(command));
        commands.clear();
        return done(Json{{"commands", std::move(list)}});
    }
    done();
}

void MenuBarTimer::togglePause() {
    if (!current) return;
    queue(current->pausedAt ? "resume" : "pause", false);
}

void MenuBarTimer::skip() {
    if (current) queue("skip", true);
}

void MenuBarTimer::extend() {
    if (current) queue("extend", true);
}

void MenuBarTimer::queue(const char* kind, bool withPhase) {
    Json command{{"kind", kind}, {"runId", current->runId}, {"at", millisecondsSince1970(clock.now())}};
    if (withPhase) {
        // The phase as the tray shows it, which may be ahead of the last sync.
        current->advance(current->displayInstant(clock.now()));
        command["phase"] = current->phase;
        command["round"] = current->round;
    }
    commands.push_back(std::move(command));
    bridge.emit(name(), "command", Json::object(), false);
}

void MenuBarTimer::open() {
    if (showWindow) showWindow();
}

void MenuBarTimer::update() {
    if (!current) {
        ticker.reset();
        item.reset();
        return;
    }
    if (!item) item = statusBar.addItem({"timer", "Session running"});
    if (!ticker) {
        // The ticker renders from the wall clock each time, so a tick missed
        // while the machine slept only delays the next text, never skews it.
        ticker = loop.repeat(Duration{1.0}, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->render();
        });
    }
    menuRound = -1;  // a sync may change any entry: the render builds the menu anew
    render();
}

void MenuBarTimer::render() {
    if (!current || !item) return;
    const Instant display = current->displayInstant(clock.now());
    current->advance(display);
    if (current->phase != menuPhase || current->round != menuRound) item->setMenu(makeMenu());
    const auto seconds = current->secondsShown(display);
    const std::string& label = current->phase == "break" ? std::string("Break") : current->habitName;
    item->setTitle(" " + label + "  " + formatTime(seconds));
}

std::vector<StatusMenuEntry> MenuBarTimer::makeMenu() {
    std::vector<StatusMenuEntry> entries;
    const auto weak = weak_from_this();
    const auto entry = [&entries, weak](std::string title, void (MenuBarTimer::*action)()) {
        entries.push_back({StatusMenuEntry::Kind::item, std::move(title), [weak, action] {
                               if (auto self = weak.lock()) (self.get()->*action)();
                           }});
    };
    menuPhase = current ? current->phase : std::string();
    menuRound = current ? current->round : 0;
    if (current && current->phase == "work") entry(current->pausedAt ? "Continue" : "Pause", &MenuBarTimer::togglePause);
    // A phase with an end can be skipped or made longer, as from the page.
    if (current && current->endsAt) {
        entry(current->upcoming.empty() ? "Finish Now" : current->phase == "break" ? "Skip Break" : "Skip to Break",
              &MenuBarTimer::skip);
        entry("5 More Minutes", &MenuBarTimer::extend);
    }
    if (!entries.empty()) entries.push_back(StatusMenuEntry::separator());
    entries.push_back({StatusMenuEntry::Kind::item, "Open Norvane", [weak] {
                           if (auto self = weak.lock()) self->open();
                       }});
    return entries;
}

}  // namespace norvane
