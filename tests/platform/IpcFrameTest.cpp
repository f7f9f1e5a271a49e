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

TEST(IpcFrameTest, DeepNestingBreaksTheStreamShallowPasses) {
    const auto frame = [](const std::string& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)} + body;
    };
    // A frame well within the size limit that nests far too deep to be walked recursively.
    IpcFrameDecoder deep;
    deep.feed(frame(std::string(500000, '[') + std::string(500000, ']')));
    EXPECT_FALSE(deep.next());
    EXPECT_TRUE(deep.broken());

    IpcFrameDecoder shallow;
    const std::string nested = std::string(maxIpcMessageDepth, '[') + std::string(maxIpcMessageDepth, ']');
    shallow.feed(frame(R"({"message":"register:","id":1,"x":)" + nested + "}"));
    EXPECT_TRUE(shallow.next());
    EXPECT_FALSE(shallow.broken());
}

}  // namespace
}  // namespace norvane
