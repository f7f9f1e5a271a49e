#pragma once
// The script injected at the start of every page load: the Capacitor plugin
// interface (window.Capacitor) on top of the native message handler.
#include <memory>
#include <string>
#include <vector>
#include "platform/Json.h"

namespace norvane {

class MacPlugin;

// The headers array: each plugin's name and methods ("promise"), followed by
// addListener ("callback") and removeListener ("promise") when it has events.
Json pluginHeaders(const std::vector<std::shared_ptr<MacPlugin>>& plugins);

// The whole script for a message handler name and the headers.
std::string bridgeScript(const std::string& handlerName, const Json& headers);

}  // namespace norvane
