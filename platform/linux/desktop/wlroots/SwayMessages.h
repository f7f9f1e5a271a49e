#pragma once
// Sway's IPC messages without the socket: the i3-ipc framing ("i3-ipc", a
// payload length and a message type, both 32-bit in the machine's byte
// order, then the payload), and the reading of `get_tree` replies. What the
// socket sends is checked before it is believed: a payload longer than
// maxPayload, a wrong magic, a tree nested deeper than maxDepth or fields of
// the wrong type are refused or skipped, never trusted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::sway {

constexpr std::string_view magic = "i3-ipc";
constexpr size_t headerSize = 14;             // magic, length, type
constexpr uint32_t maxPayload = 32u << 20;    // a tree of thousands of windows is far smaller
constexpr int maxDepth = 64;                  // outputs, workspaces and split containers nest a few levels

enum MessageType : uint32_t { runCommand = 0, getTree = 4 };

// A request as it goes on the wire.
std::string encode(uint32_t type, std::string_view payload);

struct Message {
    uint32_t type = 0;
    std::string payload;
};

// Collects bytes from the socket and hands out whole messages.
class FrameReader {
public:
    // Appends what was read; false once the stream is known to be bad (wrong
    // magic, a length over maxPayload), after which nothing more is read.
    bool feed(std::string_view bytes);
    // The next whole message, if one has arrived.
    std::optional<Message> next();
    [[nodiscard]] bool failed() const { return bad; }

private:
    std::string buffer;
    bool bad = false;
};

// One view (a window) in sway's tree: a Wayland toplevel or an XWayland window.
struct TreeWindow {
    int64_t id = 0;                    // the container id, for [con_id=...] criteria
    int processId = 0;                 // from the client's socket credentials; 0 when absent
    std::optional<std::string> appId;  // Wayland app id; absent for XWayland
    std::optional<std::string> windowClass;  // XWayland WM_CLASS class; absent for Wayland
    std::optional<std::string> title;
    bool focused = false;
    bool inScratchpad = false;         // moved to the scratchpad and not shown now

    // The name foreign-toplevel gives this window: sway sends the app id, or
    // for an XWayland window its class.
    [[nodiscard]] std::optional<std::string> toplevelAppId() const { return appId ? appId : windowClass; }
};

// The views of a `get_tree` reply, in tree order (tiled before floating in
// each workspace; sway lists the scratchpad's hidden workspace `__i3_scratch`
// first, before the outputs). The order says nothing about which view a
// toplevel is. Nothing when the reply is not a JSON object.
std::optional<std::vector<TreeWindow>> parseTree(std::string_view json);

// Whether every command of a `run_command` reply succeeded.
bool commandsSucceeded(std::string_view json);

}  // namespace norvane::sway
