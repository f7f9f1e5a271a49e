#pragma once
// Reads the events a bridge sent to a recording web view back as values.
#include <string>
#include <vector>
#include "platform/Json.h"
#include "tests/fakes/RecordingWebView.h"

namespace norvane {

struct PageEvent {
    std::string pluginId;
    std::string eventName;
    Json data;
};

// Every event script the view evaluated, in order. The bridge writes
// `window.__norvaneEmit("<plugin>", "<event>", <json>)`.
inline std::vector<PageEvent> pageEvents(const RecordingWebView& view) {
    std::vector<PageEvent> events;
    const std::string call = "window.__norvaneEmit(";
    for (const auto& script : view.scripts) {
        const auto at = script.rfind(call);
        if (at == std::string::npos || script.back() != ')') continue;
        const auto arguments = Json::parse("[" + script.substr(at + call.size(), script.size() - at - call.size() - 1) + "]",
                                           nullptr, false);
        if (arguments.is_discarded() || arguments.size() != 3) continue;
        events.push_back({arguments[0].get<std::string>(), arguments[1].get<std::string>(), arguments[2]});
    }
    return events;
}

}  // namespace norvane
