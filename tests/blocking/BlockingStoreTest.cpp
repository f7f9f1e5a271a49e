#include "app/blocking/BlockingStore.h"

#include <gtest/gtest.h>
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {
namespace {

TEST(BlockingStoreTest, NothingOrUnusableBytesLoadTheDefaultAndAreKeptUntilTheNextSave) {
    MemorySettingsStore settings;
    BlockingStore store(settings);
    EXPECT_EQ(store.load(), BlockingState{});

    const std::string broken = R"({"groups":[{"id":"g","name":"G"}],"sessionOn":true})";
    settings.setData(BlockingStore::key, broken);
    EXPECT_EQ(store.load(), BlockingState{});
    EXPECT_EQ(settings.data(BlockingStore::key), broken);  // loading leaves them as they are

    settings.setValue(BlockingStore::key, Json("not a byte value"));
    EXPECT_EQ(store.load(), BlockingState{});

    BlockingState state;
    state.sessionOn = true;
    store.save(state);
    EXPECT_EQ(store.load(), state);
}

TEST(BlockingStoreTest, StateThatCannotBeEncodedIsNotWritten) {
    MemorySettingsStore settings;
    BlockingStore store(settings);
    BlockingState good;
    good.blacklist = {"a.com"};
    store.save(good);
    BlockingState bad;
    bad.blacklist = {"\xc3"};
    const int writes = settings.writes;
    store.save(bad);
    EXPECT_EQ(settings.writes, writes);
    EXPECT_EQ(store.load(), good);
}

}  // namespace
}  // namespace norvane
