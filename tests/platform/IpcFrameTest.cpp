#include "platform/IpcFrame.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(IpcFrameTest, MessagesSurviveAnySplitOfTheStream) {
    const std::vector<Json> messages = {{{"message", "register:"}, {"id", 1}},
                                        {{"message", "blocked:"}, {"host", "ex\u00e4mple.test"}},
                                        Json::object()};
    std::string stream;
    for (const auto& m : messages) stream += encodeIpcFrame(m);
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        IpcFrameDecoder decoder;
        std::vector<Json> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            decoder.feed(std::string_view(stream).substr(at, piece));
            while (auto m = decoder.next()) got.push_back(*m);
        }
        EXPECT_EQ(got, messages) << piece;
        EXPECT_FALSE(decoder.broken());
    }
}

TEST(IpcFrameTest, OversizedOrInvalidFramesBreakTheStream) {
    IpcFrameDecoder oversized;
    oversized.feed(std::string("\x00\x10\x00\x01", 4));
    EXPECT_FALSE(oversized.next());
    EXPECT_TRUE(oversized.broken());

    IpcFrameDecoder invalid;
    invalid.feed(std::string("\x00\x00\x00\x02{x", 6) + encodeIpcFrame(Json::object()));
    EXPECT_FALSE(invalid.next());
    EXPECT_TRUE(invalid.broken());
    EXPECT_FALSE(invalid.next()) << "stays broken";
}

}  // namespace
}  // namespace norvane
