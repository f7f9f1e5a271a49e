/*
 * Keeps two copies of each toplevel: events write to the pending one, and done() copies it over
 * the current one, which is what readers get. activeKey follows the toplevel in front as batches
 * are applied. created() has to come first for a key, as events for an unknown key are dropped,
 * and a toplevel stays hidden from find() and all() until its first done().
 */
#include "platform/linux/desktop/wlroots/ToplevelList.h"

#include <cstring>

namespace norvane {
namespace {

constexpr uint32_t minimizedState = 1;
constexpr uint32_t activatedState = 2;

}  // namespace

ToplevelStates readStates(const void* data, size_t bytes) {
    ToplevelStates states;
    const auto* at = static_cast<const unsigned char*>(data);
    // Null data reads as no states. Ten bytes give two values, at offsets 0 and 4; memcpy reads
    // them without asking for alignment.
    for (size_t offset = 0; data && offset + sizeof(uint32_t) <= bytes; offset += sizeof(uint32_t)) {
        uint32_t value = 0;
        std::memcpy(&value, at + offset, sizeof value);
        if (value == activatedState) states.activated = true;
        if (value == minimizedState) states.minimized = true;
    }
    return states;
}

void ToplevelList::created(uint64_t key) {
    auto& entry = entries[key];
    entry.current.key = key;
    entry.pending.key = key;
}

void ToplevelList::title(uint64_t key, std::string text) {
    if (auto it = entries.find(key); it != entries.end()) it->second.pending.title = std::move(text);
}

void ToplevelList::appId(uint64_t key, std::string text) {
    if (auto it = entries.find(key); it != entries.end()) it->second.pending.appId = std::move(text);
}

void ToplevelList::state(uint64_t key, ToplevelStates states) {
    if (auto it = entries.find(key); it != entries.end()) {
        it->second.pending.activated = states.activated;
        it->second.pending.minimized = states.minimized;
    }
}

ToplevelList::Change ToplevelList::done(uint64_t key) {
    const auto it = entries.find(key);
    if (it == entries.end()) return {};
    auto& entry = it->second;
    Change change;
    // The first batch counts as a change even when it brought no app id, so that the toplevel is
    // identified once.
    change.appId = !entry.complete || entry.pending.appId != entry.current.appId;
    const bool wasActive = activeKey == key;
    // Copied, not moved: a later batch may carry only a new title, and the pending copy must still
    // hold the app id and states from before.
    entry.current = entry.pending;
    entry.complete = true;
    if (entry.current.activated) {
        // True only on the change: a title update of the toplevel already in front leaves it
        // false. A newly activated one takes the front even if the previous one has not yet said
        // it is inactive.
        change.activated = !wasActive;
        activeKey = key;
    } else if (wasActive) {
        // Another one may still say it is activated (its own batch saying
        // otherwise never came): it is the one in front now.
        activeKey.reset();
        // There is no break, so the highest key wins: if 3 and 5 both say activated, 5 is in
        // front. The returned Change does not tell of this, so callers have to compare active()
        // themselves.
        for (const auto& [other, candidate] : entries)
            if (candidate.complete && candidate.current.activated) activeKey = other;
    }
    return change;
}

void ToplevelList::closed(uint64_t key) {
    entries.erase(key);
    if (activeKey == key) activeKey.reset();
}

void ToplevelList::clear() {
    entries.clear();
    activeKey.reset();
}

// The pointer goes to a map node, so it survives other toplevels coming and going, but not
// closed() for this key or clear(). A later done() changes the object it points to.
const Toplevel* ToplevelList::find(uint64_t key) const {
    const auto it = entries.find(key);
    return it != entries.end() && it->second.complete ? &it->second.current : nullptr;
}

const Toplevel* ToplevelList::active() const { return activeKey ? find(*activeKey) : nullptr; }

std::vector<const Toplevel*> ToplevelList::all() const {
    std::vector<const Toplevel*> out;
    for (const auto& [key, entry] : entries)
        if (entry.complete) out.push_back(&entry.current);
    return out;
}

}  // namespace norvane
