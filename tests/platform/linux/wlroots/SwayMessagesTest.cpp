/*
 * Tests the sway message format in memory, without a socket: encoding requests, cutting replies
 * out of a byte stream, and reading the JSON for trees and command results. Expected bytes are
 * built by a separate header() helper, so encode() and FrameReader are checked against the layout
 * and not against each other. FrameReader is fed first and then asked for messages until it has
 * none; after bad input it stays failed. The parsing tests pass JSON text straight to parseTree
 * and commandsSucceeded.
 */
#include "platform/linux/desktop/wlroots/SwayMessages.h"

#include <gtest/gtest.h>

#include <cstring>

namespace norvane::sway {
namespace {

// Writes length and type as four raw bytes each in the machine's own byte order. The last
// parameter lets a test put a wrong magic in front of otherwise valid fields.
std::string header(uint32_t length, uint32_t type, std::string_view start = magic) {
    std::string out(start);
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out;
}

TEST(SwayMessagesTest, ARequestIsMagicLengthTypeAndPayload) {
    const auto bytes = encode(getTree, "");
    EXPECT_EQ(bytes, header(0, 4));
    // The length counts the payload alone, without the header: the command text has 26 characters.
    EXPECT_EQ(encode(runCommand, "[con_id=7] move scratchpad"), header(26, 0) + "[con_id=7] move scratchpad");
}

TEST(SwayMessagesTest, RepliesAreCutFromTheStreamWhateverTheChunks) {
    const std::string stream = header(5, 4) + "[1,2]" + header(2, 0) + "[]";
    // Byte by byte: nothing is handed out before it is whole.
    FrameReader reader;
    std::vector<Message> got;
    for (char byte : stream) {
        // The view covers a single byte that is gone after this round, so the reader has to keep
        // its own copy of unfinished messages.
        ASSERT_TRUE(reader.feed(std::string_view(&byte, 1)));
        while (auto message = reader.next()) got.push_back(*message);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, 4u);
    EXPECT_EQ(got[0].payload, "[1,2]");
    EXPECT_EQ(got[1].type, 0u);
    EXPECT_EQ(got[1].payload, "[]");
}

TEST(SwayMessagesTest, AStreamOutOfStepIsRefusedBeforeItsPayloadIsAwaited) {
    // The two length cases carry no payload, so the refusal has to come from the header alone. The
    // largest length also guards the size arithmetic: adding a header of 14 bytes to 0xffffffff in
    // 32 bits would wrap round to 13.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another magic", header(2, 4, "i3-ipx") + "[]"},
        {"a length past the limit", header(maxPayload + 1, 4)},
        {"the largest length there is", header(0xffffffffu, 4)},
        {"garbage", "GET / HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        FrameReader reader;
        reader.feed(c.bytes);
        EXPECT_TRUE(reader.failed()) << c.what;
        EXPECT_FALSE(reader.next()) << c.what;
        // A well-formed message is refused as well, since after a fault the reader cannot tell
        // where the next message begins.
        EXPECT_FALSE(reader.feed(header(2, 4) + "[]")) << c.what << ": read on after the fault";
    }
    // A bad header right after a good message is caught too.
    FrameReader reader;
    reader.feed(header(2, 4) + "[]" + header(maxPayload + 1, 4));
    // The good message ahead of the bad header is still handed out, although the stream as a whole
    // has failed.
    EXPECT_TRUE(reader.next());
    EXPECT_TRUE(reader.failed());
}

// A get_tree reply cut down to what matters: an output, a workspace with a
// tiled Wayland view and a floating XWayland one, and the scratchpad.
constexpr const char* tree = R"({
  "id": 1, "type": "root", "name": "root", "nodes": [
    {"id": 2, "type": "output", "name": "__i3", "nodes": [
      {"id": 3, "type": "workspace", "name": "__i3_scratch", "nodes": [], "floating_nodes": [
        {"id": 9, "type": "floating_con", "name": "Hidden", "pid": 900, "app_id": "org.example.Hidden",
         "focused": false, "nodes": []}]}]},
    {"id": 4, "type": "output", "name": "HEADLESS-1", "nodes": [
      {"id": 5, "type": "workspace", "name": "1", "nodes": [
        {"id": 6, "type": "con", "name": null, "layout": "splith", "nodes": [
          {"id": 7, "type": "con", "name": "Writer document", "pid": 700, "app_id": "org.example.Writer",
           "focused": true, "nodes": []}]}],
       "floating_nodes": [
        {"id": 8, "type": "floating_con", "name": "xterm", "pid": 800, "app_id": null, "shell": "xwayland",
         "window_properties": {"class": "XTerm", "instance": "xterm"}, "focused": false, "nodes": []}]}]}]})";

TEST(SwayMessagesTest, TheTreeGivesEveryViewWithItsProcessAndName) {
    const auto views = parseTree(tree);
    ASSERT_TRUE(views);
    // Three of the nine nodes are views. The root, outputs, workspaces and the split container 6
    // have neither a process nor an application name and are left out.
    ASSERT_EQ(views->size(), 3u);
    const auto& hidden = (*views)[0];
    // Views come in the order of the text, and the scratchpad's output is written first, so view 9
    // precedes 7 and 8.
    EXPECT_EQ(hidden.id, 9);
    EXPECT_TRUE(hidden.inScratchpad);
    EXPECT_EQ(hidden.processId, 900);
    const auto& writer = (*views)[1];
    EXPECT_EQ(writer.id, 7);
    EXPECT_EQ(writer.processId, 700);
    EXPECT_EQ(writer.toplevelAppId(), "org.example.Writer");
    EXPECT_EQ(writer.title, "Writer document");
    EXPECT_TRUE(writer.focused);
    EXPECT_FALSE(writer.inScratchpad);
    const auto& xterm = (*views)[2];
    EXPECT_EQ(xterm.processId, 800);
    EXPECT_FALSE(xterm.appId);
    EXPECT_EQ(xterm.toplevelAppId(), "XTerm") << "sway names an XWayland toplevel by its class";
}

TEST(SwayMessagesTest, AHostileTreeIsReadOnlyAsFarAsItMakesSense) {
    EXPECT_FALSE(parseTree("not json"));
    EXPECT_FALSE(parseTree("[]"));
    EXPECT_FALSE(parseTree(""));
    // Fields of the wrong type are left out; a view without an id is skipped.
    const auto odd = parseTree(R"({"nodes": [
        {"id": 3, "pid": "12", "app_id": 5, "name": ["x"], "focused": "yes", "window_properties": 1},
        {"id": 4, "pid": -5, "app_id": "a"}, {"id": 5, "pid": 99999999999, "app_id": "b"},
        {"pid": 7, "app_id": "no id"}, {"id": 6, "app_id": "c", "nodes": {"not": "a list"}}]})");
    ASSERT_TRUE(odd);
    // Five entries go in and the one without an id is dropped. The last one stays, although its
    // "nodes" is not a list.
    ASSERT_EQ(odd->size(), 4u);
    // 0 stands for an unknown process: the pid was the text "12", which is not converted to a
    // number.
    EXPECT_EQ((*odd)[0].processId, 0);
    EXPECT_FALSE((*odd)[0].appId);
    EXPECT_FALSE((*odd)[0].title);
    EXPECT_FALSE((*odd)[0].focused);
    EXPECT_EQ((*odd)[1].processId, 0) << "a negative pid";
    EXPECT_EQ((*odd)[2].processId, 0) << "a pid past the range";
    // Nested far deeper than any real tree: no stack overflow, the deep part ignored.
    std::string deep;
    // Every level has an id and an app_id and so counts as a view, which makes the number of views
    // equal to the number of levels read.
    for (int i = 0; i < 100000; ++i) deep += R"({"id":1,"app_id":"x","nodes":[)";
    for (int i = 0; i < 100000; ++i) deep += "]}";
    const auto views = parseTree(deep);
    ASSERT_TRUE(views);
    // The outermost level is depth 0 and maxDepth itself is still read, hence the extra one: a
    // limit of 2 would give depths 0, 1 and 2, three views.
    EXPECT_EQ(views->size(), static_cast<size_t>(maxDepth + 1));
}

TEST(SwayMessagesTest, ACommandSucceedsOnlyWhenEveryPartDid) {
    EXPECT_TRUE(commandsSucceeded(R"([{"success":true}])"));
    EXPECT_TRUE(commandsSucceeded(R"([{"success":true},{"success":true}])"));
    EXPECT_FALSE(commandsSucceeded(R"([{"success":true},{"success":false,"error":"No matching node"}])"));
    // An empty list reports no failure but no success either, so it counts as failed. The same
    // goes for a bare object outside a list and for "true" as text instead of a boolean.
    EXPECT_FALSE(commandsSucceeded(R"([])"));
    EXPECT_FALSE(commandsSucceeded(R"({"success":true})"));
    EXPECT_FALSE(commandsSucceeded(R"([{"success":"true"}])"));
    EXPECT_FALSE(commandsSucceeded("garbage"));
}

}  // namespace
}  // namespace norvane::sway
