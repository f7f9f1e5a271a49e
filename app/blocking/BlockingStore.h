#pragma once
#include "app/blocking/BlockingState.h"
#include "platform/SettingsStore.h"

namespace norvane {

// Keeps the blocking state as one byte value in the user's settings.
class BlockingStore {
public:
    static constexpr const char* key = "kestrow.blocking";

    explicit BlockingStore(SettingsStore& settings) : settings(settings) {}

    // The stored state, or the default one when nothing usable is stored (the
    // stored bytes stay until the next save replaces them).
    [[nodiscard]] BlockingState load() const;
    // Replaces the stored value; a state that cannot be encoded is not written.
    void save(const BlockingState& state);

private:
    SettingsStore& settings;
};

}  // namespace norvane
