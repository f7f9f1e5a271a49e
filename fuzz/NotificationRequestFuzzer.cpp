// The page's notification dictionaries and action types, as the bridge hands
// them over: every value a page can send (any number under "at", "on" fields
// of any size, any "extra") makes a request or none, never undefined
// behaviour (clang's sanitizer checks the float-to-integer casts), and the
// request's trigger can be asked for its next date.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/notifications/CalendarMatch.h"
#include "app/notifications/Notifications.h"
#include "platform/JsonText.h"

namespace {

using namespace norvane;

void exercise(const Json& notification) {
    if (auto request = Notifications::makeRequest(notification)) {
        (void)Notifications::describe(request->identifier, request->content);
        if (request->trigger.kind == NotificationTrigger::Kind::calendar) {
            const auto next = nextCalendarDate(request->trigger, instantFromSeconds(1.7e9));
            if (next && !std::isfinite(secondsSince1970(*next))) std::abort();
        }
    }
    (void)Notifications::makeActionType(notification);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a page's JSON dictionary.
    if (auto value = parseMessage(std::string_view(reinterpret_cast<const char*>(data), size))) exercise(*value);
    // The first eight bytes as the number under "at" (any double, infinities
    // and NaN too, which a JSON number cannot carry but a Json value can).
    if (size >= 8) {
        double at = 0;
        std::memcpy(&at, data, sizeof at);
        exercise(Json{{"id", at}, {"schedule", {{"at", at}}}});
        exercise(Json{{"id", 1}, {"schedule", {{"on", {{"hour", at}, {"minute", at / 7}, {"weekday", -at}}}}}});
    }
    return 0;
}
