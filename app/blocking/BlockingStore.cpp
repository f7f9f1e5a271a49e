#include "app/blocking/BlockingStore.h"

namespace norvane {

BlockingState BlockingStore::load() const {
    const auto bytes = settings.data(key);
    if (!bytes) return {};
    return decodeBlockingState(*bytes).value_or(BlockingState{});
}

void BlockingStore::save(const BlockingState& state) {
    // Silently skipped when it cannot be encoded: the change stays in memory.
    if (const auto bytes = encodeBlockingState(state)) settings.setData(key, *bytes);
}

}  // namespace norvane
