#include "platform/linux/WindowIdentity.h"

namespace norvane {
namespace {

bool usable(const std::optional<std::string>& text) { return text && !text->empty() && isValidUtf8(*text); }

const DesktopEntry* entryOf(const ApplicationFacts& facts, const WindowFacts& window, const DesktopEntries& entries) {
    const DesktopEntry* entry = nullptr;
    if (usable(facts.flatpakId)) entry = entries.byId(*facts.flatpakId);
    if (!entry && usable(window.gtkApplicationId)) entry = entries.byId(*window.gtkApplicationId);
    if (!entry && usable(window.wmClass)) entry = entries.byStartupWmClass(*window.wmClass);
    if (!entry && usable(window.wmInstance)) entry = entries.byStartupWmClass(*window.wmInstance);
    if (!entry && usable(window.wmInstance)) entry = entries.byId(*window.wmInstance);
    if (!entry && usable(facts.executable)) entry = entries.byProgram(*facts.executable);
    if (!entry && usable(window.wmInstance)) entry = entries.byProgram(*window.wmInstance);
    return entry;
}

}  // namespace

std::optional<ApplicationName> applicationName(ApplicationFacts facts, const WindowFacts& window,
                                               const DesktopEntries& entries) {
    const DesktopEntry* entry = entryOf(facts, window, entries);
    if (entry) facts.desktopFileId = entry->flatpakId.value_or(entry->id);
    // A GTK application's id is its desktop file's name, installed or not.
    else if (usable(window.gtkApplicationId)) facts.desktopFileId = window.gtkApplicationId;
    facts.windowClass = usable(window.wmClass) ? window.wmClass : window.wmInstance;
    auto identifier = applicationIdentifier(facts);
    if (!identifier) return std::nullopt;
    std::string name = *identifier;
    if (entry) name = entry->name;
    else if (usable(facts.windowClass)) name = *facts.windowClass;
    return ApplicationName{std::move(*identifier), std::move(name)};
}

}  // namespace norvane
