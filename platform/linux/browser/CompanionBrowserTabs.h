#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/BrowserTabs.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/Log.h"

namespace norvane {

// Browser tabs on Linux, where browsers cannot be scripted from outside: a
// companion extension in each browser reports the address of the tab in front
// of its focused window and navigates that tab when asked, through the
// browser's native-messaging host (norvane-browser-host), which relays over a
// socket of this user (CompanionListener) and says first which browser it
// serves (the identifier of the process that started it).
//
// Nothing here waits: the address read is the companion's latest report
// (each read also asks it for a fresh one); a companion that has not reported
// yet gives no text. A browser in front with no companion at all counts as one
// that does not let this application steer it once it has gone without one
// for arrivalGrace: a companion starts a moment after its browser.
//
// Messages (JSON objects with a "type"):
//   host -> app  {"type":"hello","browser":<identifier>,"pid":<browser process>}  first, once
//   ext  -> app  {"type":"tab","url":<text or null>,"tab":<id or null>}
//   ext  -> app  {"type":"show"}  the user asked for Norvane from the blocked page
//   app  -> ext  {"type":"query"}  and  {"type":"navigate","url":<text>,"tab":<id or null>}
class CompanionBrowserTabs final : public BrowserTabs {
public:
    static constexpr double arrivalGrace = 10;  // seconds
    static constexpr std::size_t maxAddressBytes = 64 * 1024;

    CompanionBrowserTabs(const Clock& clock, LogSink& log);

    // The browsers whose companion exists: the Chromium family and Firefox.
    [[nodiscard]] static bool serves(const std::string& browser);
    [[nodiscard]] bool reaches(const std::string& browser) const override { return serves(browser); }
    [[nodiscard]] ScriptOutcome frontTab(const RunningApplication& browser) override;
    ScriptOutcome navigate(const RunningApplication& browser, const std::string& address) override;

    // The connections of the hosts, as the listener sees them. `send` queues a
    // message without waiting and answers false when it could not.
    using Send = std::function<bool(const Json& message)>;
    void opened(std::uint64_t connection, Send send);
    // False: the message breaks the protocol, and the listener closes that
    // connection (only that one).
    [[nodiscard]] bool received(std::uint64_t connection, const Json& message);
    void closed(std::uint64_t connection);

    // The user asked for Norvane's window from a companion's blocked page.
    std::function<void()> onShow;

    // How many hosts have said which browser they serve.
    [[nodiscard]] std::size_t companions() const;

private:
    struct Companion {
        Send send;
        std::optional<std::string> browser{};  // from the host's hello
        std::int64_t browserProcess = 0;
        bool reported = false;               // a tab report arrived since the last navigation
        std::optional<std::string> address{};  // of the tab in front, when it has one
        std::optional<std::int64_t> tab{};
        std::uint64_t heard = 0;             // order of the latest report
    };
    Companion* companionOf(const RunningApplication& browser);
    ScriptOutcome missing(const std::string& browser);

    const Clock& clock;
    Logger log;
    std::map<std::uint64_t, Companion> connections;
    std::map<std::string, Instant> waitingSince;  // browsers in front without a companion
    std::uint64_t reports = 0;
};

}  // namespace norvane
