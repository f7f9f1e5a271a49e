#include "platform/linux/browser/NativeMessaging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace norvane {
namespace {

std::string lengthBytes(std::uint32_t length) {
    std::string out(4, '\0');
    std::memcpy(out.data(), &length, 4);
    return out;
}

std::string frame(const std::string& body) { return lengthBytes(static_cast<std::uint32_t>(body.size())) + body; }

TEST(NativeMessagingTest, LengthIsInTheMachinesOwnOrderBeforeTheJson) {
    const auto encoded = encodeNativeMessage(Json{{"type", "tab"}});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, frame(R"({"type":"tab"})"));
}

TEST(NativeMessagingTest, MessagesArriveInAnyPieces) {
    const std::string stream = frame(R"({"a":1})") + frame(R"({"url":"https://example.com/é"})") + frame("[]");
    NativeMessageDecoder decoder;
    std::vector<Json> got;
    for (char c : stream) {  // one byte at a time: every cut of a length and a body
        decoder.feed(std::string_view(&c, 1));
        while (auto message = decoder.next()) got.push_back(*message);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["a"], 1);
    EXPECT_EQ(got[1]["url"], "https://example.com/é");
    EXPECT_TRUE(got[2].is_array());
    EXPECT_FALSE(decoder.broken());
    EXPECT_EQ(decoder.buffered(), 0u);

    NativeMessageDecoder whole;  // and several in one piece
    whole.feed(stream);
    EXPECT_TRUE(whole.next());
    EXPECT_TRUE(whole.next());
    EXPECT_TRUE(whole.next());
    EXPECT_FALSE(whole.next());
}

TEST(NativeMessagingTest, OversizedLengthBreaksTheStreamBeforeItsBodyArrives) {
    for (const std::uint32_t length : {std::uint32_t{maxNativeMessageBytes + 1}, std::uint32_t{0xFFFFFFFF}}) {
        NativeMessageDecoder decoder;
        decoder.feed(frame(R"({"ok":true})"));
        decoder.feed(lengthBytes(length));
        EXPECT_TRUE(decoder.next()) << "the message before it still counts";
        EXPECT_FALSE(decoder.next());
        EXPECT_TRUE(decoder.broken()) << length;
        decoder.feed(std::string(4096, 'x'));
        EXPECT_EQ(decoder.buffered(), 0u) << "nothing more is kept once broken";
        decoder.feed(frame("{}"));
        EXPECT_FALSE(decoder.next()) << "broken for good";
    }
}

TEST(NativeMessagingTest, TheLargestAllowedMessageStillPasses) {
    const std::string body = "\"" + std::string(maxNativeMessageBytes - 2, 'a') + "\"";
    NativeMessageDecoder decoder;
    decoder.feed(frame(body));
    const auto message = decoder.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->get<std::string>().size(), maxNativeMessageBytes - 2);
    EXPECT_TRUE(encodeNativeMessage(*message));
    EXPECT_FALSE(encodeNativeMessage(Json(std::string(maxNativeMessageBytes, 'a'))))
        << "a message the browser would refuse is not sent";
}

TEST(NativeMessagingTest, BadJsonBreaksTheStream) {
    for (const std::string& body : {std::string("{\"type\":"), std::string("not json"), std::string(""),
                                    std::string(40, '[') + std::string(40, ']'),
                                    // as deep as the size limit allows: refused without a deep walk
                                    std::string(maxNativeMessageBytes / 2, '[') +
                                        std::string(maxNativeMessageBytes / 2, ']')}) {
        NativeMessageDecoder decoder;
        decoder.feed(frame(body));
        EXPECT_FALSE(decoder.next()) << body.substr(0, 80);
        EXPECT_TRUE(decoder.broken()) << body.substr(0, 80);
    }
}

}  // namespace
}  // namespace norvane
