/*
 * Turns what is known of a window and its process into an identifier and a display name.
 * applicationName() looks for a desktop entry, completes the process's facts from it, lets
 * trustedIdentifier() pick the identifier, and chooses the name last, since that depends on
 * whether the claim was accepted. toplevelName() reshapes Wayland facts and then takes the same
 * path.
 */
#include "platform/linux/desktop/WindowIdentity.h"

#include "platform/BlockingTables.h"

namespace norvane {
namespace {

constexpr const char* ownName = "Norvane";

// Absent, empty and non-UTF-8 texts count alike as no fact, so the next source is tried.
bool usable(const std::optional<std::string>& text) { return text && !text->empty() && isValidUtf8(*text); }

// The first match wins, so the order is the ranking: application ids, then window classes, then
// program names. Null when nothing matches.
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

// The strongest identity the facts may have: a never-blocked one only when
// the vouched facts give that same one.
std::optional<std::string> trustedIdentifier(const ApplicationFacts& facts) {
    const auto vouched = vouchedIdentifier(facts);
    std::optional<std::string> refused;
    for (auto& candidate : identifierCandidates(facts)) {
        // Candidates {exempt id, ordinary id} with nothing vouched give the ordinary id; the
        // exempt id alone gives itself plus ".unverified". This application's own identifier is
        // refused even when vouched, because applicationName() has already answered for its own
        // windows.
        const bool mayHaveIt = !isNeverBlocked(candidate) ||
                               (candidate == vouched && candidate != blocking::ownBundleIdentifier);
        if (mayHaveIt) return std::move(candidate);
        if (!refused) refused = std::move(candidate);
    }
    if (refused) return *refused + ".unverified";
    return std::nullopt;
}

}  // namespace

bool isNeverBlocked(const std::string& identifier) {
    return identifier == blocking::ownBundleIdentifier || blocking::isExemptApp(identifier);
}

std::optional<ApplicationName> applicationName(ApplicationFacts facts, const WindowFacts& window,
                                               const DesktopEntries& entries) {
    if (window.ownWindow) return ApplicationName{std::string(blocking::ownBundleIdentifier), ownName};
    const DesktopEntry* entry = entryOf(facts, window, entries);
    if (entry) {
        // What the process does not tell itself, its launcher does.
        const auto launcher = entry->facts();
        // Only gaps are filled here: a Flatpak id or snap name from the process itself outranks
        // the launcher's.
        if (!facts.flatpakId) facts.flatpakId = launcher.flatpakId;
        if (!facts.snapName) facts.snapName = launcher.snapName;
        facts.desktopFileId = launcher.desktopFileId;
    } else if (usable(window.gtkApplicationId)) {
        // A GTK application's id is its desktop file's name, installed or not.
        facts.desktopFileId = window.gtkApplicationId;
    }
    facts.windowClass = usable(window.wmClass) ? window.wmClass : window.wmInstance;
    auto identifier = trustedIdentifier(facts);
    if (!identifier) return std::nullopt;
    // A refused claim keeps no name of what it claimed to be.
    const bool asClaimed = identifier == applicationIdentifier(facts);
    std::string name = *identifier;
    if (entry && asClaimed) name = entry->name;
    else if (usable(facts.windowClass)) name = *facts.windowClass;
    return ApplicationName{std::move(*identifier), std::move(name)};
}

std::optional<ApplicationName> toplevelName(const ToplevelFacts& toplevel, const DesktopEntries& entries,
                                            ApplicationFacts (*processFactsOf)(pid_t)) {
    // Without a process id the facts stay empty, and the identity rests on the app id alone.
    const ApplicationFacts facts = toplevel.processId > 0 ? processFactsOf(toplevel.processId) : ApplicationFacts{};
    const WindowFacts window{.wmInstance = toplevel.appId,
                             .wmClass = toplevel.appId,
                             .gtkApplicationId = toplevel.appId,
                             .ownWindow = toplevel.ownWindow};
    return applicationName(facts, window, entries);
}

}  // namespace norvane
