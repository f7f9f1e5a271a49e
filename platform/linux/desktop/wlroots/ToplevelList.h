#pragma once
// The toplevels a wlroots compositor announces through foreign-toplevel
// management, each as of its last complete batch. The compositor sends a
// toplevel's title, app id and state one event at a time and closes each
// batch with `done`: until then the changes are held back, so a toplevel is
// never seen half updated (an app id without the state that came with it).
// No Wayland here: ForeignToplevels feeds it, tests feed it by hand.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

struct Toplevel {
    uint64_t key = 0;  // ours, never reused while the list lives
    std::optional<std::string> title;
    std::optional<std::string> appId;
    bool activated = false;
    bool minimized = false;
};

// The states in a foreign-toplevel `state` array (32-bit values in the
// machine's byte order); bytes that do not make a whole value are ignored.
struct ToplevelStates {
    bool activated = false;
    bool minimized = false;
};
ToplevelStates readStates(const void* data, size_t bytes);

class ToplevelList {
public:
    // What a `done` changed.
    struct Change {
        bool appId = false;      // the app id is new or different (the identity must be asked again)
        bool activated = false;  // it became the activated toplevel
    };

    void created(uint64_t key);
    void title(uint64_t key, std::string text);
    void appId(uint64_t key, std::string text);
    void state(uint64_t key, ToplevelStates states);
    // Applies the batch; a key never created changes nothing.
    Change done(uint64_t key);
    void closed(uint64_t key);
    void clear();

    [[nodiscard]] const Toplevel* find(uint64_t key) const;
    // The activated toplevel, or nothing. When the one in front stops being
    // activated, another whose last batch says it is activated takes its place.
    [[nodiscard]] const Toplevel* active() const;
    // Every toplevel that has had a batch, the oldest first.
    [[nodiscard]] std::vector<const Toplevel*> all() const;

private:
    struct Entry {
        Toplevel current;
        Toplevel pending;
        bool complete = false;  // a first `done` arrived
    };
    std::map<uint64_t, Entry> entries;  // keys grow: map order is creation order
    std::optional<uint64_t> activeKey;
};

}  // namespace norvane
