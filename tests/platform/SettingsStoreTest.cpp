#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {
namespace {

TEST(Base64Test, RoundTripsEveryLengthAndRejectsGarbage) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << i;
        bytes += static_cast<char>(i * 37);
    }
    EXPECT_EQ(base64Encode("Man"), "TWFu");
    EXPECT_EQ(base64Encode("Ma"), "TWE=");
    for (const char* bad : {"TWE", "TW=u", "T!Fu", "TWE=TWFu", "===="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(SettingsStoreTest, DataValuesHoldAnyBytesAndOtherValuesAreNotData) {
    MemorySettingsStore store;
    const std::string bytes("\0\xff{\"not json", 11);
    store.setData("kestrow.blocking", bytes);
    EXPECT_EQ(store.data("kestrow.blocking"), bytes);
    store.setValue("flag", true);
    EXPECT_FALSE(store.data("flag"));
    EXPECT_FALSE(store.data("absent"));
    store.setValue("odd", Json{{"data", "***"}});
    EXPECT_FALSE(store.data("odd"));
}

}  // namespace
}  // namespace norvane
