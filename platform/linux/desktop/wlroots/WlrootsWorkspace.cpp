#include "platform/linux/desktop/wlroots/WlrootsWorkspace.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/desktop/wlroots/ToplevelBinding.h"

namespace norvane {
namespace {

bool sameApplication(const RunningApplication& a, const RunningApplication& b) {
    if (a.processId || b.processId) return a.processId == b.processId && a.bundleIdentifier == b.bundleIdentifier;
    return a.bundleIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

std::string criteria(int64_t container) { return "[con_id=" + std::to_string(container) + "] "; }

}  // namespace

std::unique_ptr<WlrootsWorkspace> WlrootsWorkspace::connect(LogSink& log) {
    auto toplevels = ForeignToplevels::connect(log);
    if (!toplevels) return nullptr;
    return std::unique_ptr<WlrootsWorkspace>(new WlrootsWorkspace(std::move(toplevels), SwayIpc::fromEnvironment(), log));
}

WlrootsWorkspace::WlrootsWorkspace(std::unique_ptr<ForeignToplevels> list, std::optional<SwayIpc> swayIpc, LogSink& log)
    : toplevels(std::move(list)), sway(std::move(swayIpc)), log(log, "com.wrenfield.app", "blocking") {
    toplevels->onChange = [this](uint64_t key, ToplevelList::Change change) { this->changed(key, change); };
    toplevels->onClosed = [this](uint64_t key) { known.erase(key); };
    toplevels->onReconnect = [this] {
        scratched.clear();
        reported = 0;
        if (const auto* front = toplevels->toplevels().active()) changed(front->key, {.activated = true});
    };
    if (!sway) this->log.notice("no sway IPC: hiding minimises, and toplevels are named by their app id alone");
}

WlrootsWorkspace::~WlrootsWorkspace() {
    toplevels->onChange = nullptr;
    toplevels->onClosed = nullptr;
    toplevels->onReconnect = nullptr;
}

const DesktopEntries& WlrootsWorkspace::entries() const {
    if (!installed) {
        installed = InstalledDesktopEntries::forXdgFolders();
        // An application installed since is named by its entry from now on.
        installed->onChange = [this] { known.clear(); };
    }
    return installed->current();
}

const WlrootsWorkspace::Known& WlrootsWorkspace::knownOf(const Toplevel& toplevel) const {
    if (const auto it = known.find(toplevel.key); it != known.end()) return it->second;
    Known facts;
    // Without sway's word the toplevel is named by its claim alone; an
    // unbound one is asked about again next time (its view may not be in the
    // tree yet, or it may be the activated one then).
    bool settled = !sway;
    if (sway) {
        if (const auto tree = sway->tree()) {
            // Views already bound to another toplevel are not this one.
            std::set<int64_t> taken;
            for (const auto& [key, other] : known)
                if (other.container) taken.insert(other.container);
            if (const auto* view = boundView(toplevel, toplevels->toplevels().all(), *tree, taken)) {
                facts.processId = view->processId;
                facts.container = view->id;
                settled = true;
            }
        }
    }
    const ToplevelFacts about{.appId = toplevel.appId,
                              .processId = facts.processId,
                              .ownWindow = facts.processId > 0 && facts.processId == ::getpid()};
    facts.name = toplevelName(about, entries());
    ++named;
    if (!settled) {
        unsettled = std::move(facts);
        return unsettled;
    }
    return known[toplevel.key] = std::move(facts);
}

std::optional<RunningApplication> WlrootsWorkspace::applicationOf(const Toplevel& toplevel) const {
    const Known& facts = knownOf(toplevel);
    if (!facts.name) return std::nullopt;
    RunningApplication app;
    app.bundleIdentifier = facts.name->identifier;
    app.localizedName = facts.name->name;
    app.regular = true;
    app.processId = facts.processId;
    return app;
}

std::vector<const Toplevel*> WlrootsWorkspace::toplevelsOf(const RunningApplication& application) const {
    std::vector<const Toplevel*> out;
    for (const auto* toplevel : toplevels->toplevels().all())
        if (const auto app = applicationOf(*toplevel); app && sameApplication(*app, application)) out.push_back(toplevel);
    return out;
}

std::optional<RunningApplication> WlrootsWorkspace::frontmostApplication() const {
    const auto* front = toplevels->toplevels().active();
    if (!front) return std::nullopt;
    return applicationOf(*front);
}

std::vector<RunningApplication> WlrootsWorkspace::runningApplications(const std::string& bundleIdentifier) const {
    std::vector<RunningApplication> out;
    for (const auto* toplevel : toplevels->toplevels().all()) {  // the oldest first
        const auto app = applicationOf(*toplevel);
        if (!app || app->bundleIdentifier != bundleIdentifier) continue;
        if (std::none_of(out.begin(), out.end(), [&](const RunningApplication& a) { return sameApplication(a, *app); }))
            out.push_back(*app);
    }
    return out;
}

bool WlrootsWorkspace::hide(const RunningApplication& application) {
    // The compositor hands the activation on to another toplevel as the
    // front one goes: that is not the user coming to it (the shield holds the
    // keyboard meanwhile, as it does on X11).
    if (const auto* front = toplevels->toplevels().active())
        if (const auto app = applicationOf(*front); app && sameApplication(*app, application))
            handOnUntil = g_get_monotonic_time() + handOnMicroseconds;
    bool any = false;
    for (const auto* toplevel : toplevelsOf(application)) {
        const auto container = knownOf(*toplevel).container;
        if (sway && container && sway->run(criteria(container) + "move scratchpad")) {
            scratched.insert(container);
        } else {
            toplevels->minimize(toplevel->key);
        }
        any = true;
    }
    return any;  // an application that is gone has no toplevel left to hide
}

void WlrootsWorkspace::activate(const RunningApplication& application) {
    const auto mine = toplevelsOf(application);
    if (mine.empty()) return;
    // Views we moved away come back where the user is now, tiled as before.
    for (const auto* toplevel : mine) {
        const auto container = knownOf(*toplevel).container;
        if (!sway || !scratched.contains(container)) continue;
        sway->run(criteria(container) + "scratchpad show, " + criteria(container) + "floating disable");
        scratched.erase(container);
    }
    toplevels->activate(mine.back()->key);
}

void WlrootsWorkspace::setActivationObserver(std::function<void(const RunningApplication&)> onActivate) {
    observer = std::move(onActivate);
}

void WlrootsWorkspace::changed(uint64_t key, ToplevelList::Change change) {
    if (change.appId) known.erase(key);  // named again by its new app id
    // Reported: a toplevel that became the activated one, and one left in
    // front when the activated one stopped being it.
    const auto* front = toplevels->toplevels().active();
    if (!front) {
        reported = 0;
        return;
    }
    if (front->key == reported && !(change.activated && front->key == key)) return;
    reported = front->key;
    if (handOnUntil) {
        const bool handedOn = g_get_monotonic_time() < handOnUntil;
        handOnUntil = 0;
        if (handedOn) return;
    }
    const auto app = applicationOf(*front);
    if (app && observer) observer(*app);
}

}  // namespace norvane
