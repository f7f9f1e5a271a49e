/*
 * Builds request frames, cuts the received bytes back into messages and reads the JSON in them,
 * with no socket of its own. Chunks of whatever size go into FrameReader::feed(), and next() is
 * called until it returns nothing, since one chunk may complete several messages. Their payloads
 * then go to parseTree() or commandsSucceeded(), which parse without exceptions and treat
 * malformed text as a failed reply.
 */
#include "platform/linux/desktop/wlroots/SwayMessages.h"

#include <cstring>

#include "platform/Json.h"

namespace norvane::sway {
namespace {

// A null or a value of another type reads as absent, so a null app_id lets toplevelAppId() fall
// back on the window class.
std::optional<std::string> text(const Json& node, const char* key) {
    const auto it = node.find(key);
    if (it == node.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Views are the containers that carry a client: a pid, or an app id or window.
bool isView(const Json& node) {
    return node.contains("pid") || (node.contains("app_id") && !node["app_id"].is_null()) ||
           node.contains("window_properties");
}

void collect(const Json& node, int depth, bool scratchpad, std::vector<TreeWindow>& out) {
    // The root is at depth 0, so nodes at depth 64 are still read; deeper ones are skipped with
    // all that is below them. This bounds the recursion.
    if (depth > maxDepth || !node.is_object()) return;
    // Set at a workspace and handed down by value, so it holds for that workspace's whole subtree
    // and does not leak to its siblings.
    if (node.value("type", Json()).is_string() && node["type"] == "workspace")
        scratchpad = text(node, "name") == std::optional<std::string>("__i3_scratch");
    if (isView(node)) {
        TreeWindow window;
        if (const auto id = node.find("id"); id != node.end() && id->is_number_integer()) window.id = id->get<int64_t>();
        if (const auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer()) {
            const auto value = pid->get<int64_t>();
            // Checked before narrowing: 5,000,000,000 would not fit an int and could come out as
            // some other process's id. It stays 0 instead, meaning unknown.
            if (value > 0 && value <= INT32_MAX) window.processId = static_cast<int>(value);
        }
        window.appId = text(node, "app_id");
        if (const auto props = node.find("window_properties"); props != node.end() && props->is_object())
            window.windowClass = text(*props, "class");
        window.title = text(node, "name");
        if (const auto focused = node.find("focused"); focused != node.end() && focused->is_boolean())
            window.focused = focused->get<bool>();
        window.inScratchpad = scratchpad;
        // An id that is missing or not an integer has stayed 0, and such a view could not be named
        // in a con_id criterion.
        if (window.id > 0) out.push_back(std::move(window));
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array()) continue;
        for (const auto& child : *list) collect(child, depth + 1, scratchpad, out);
    }
}

}  // namespace

// encode(4, "") gives 14 bytes: the six of the magic, a length of 0 and the type 4.
std::string encode(uint32_t type, std::string_view payload) {
    std::string out(magic);
    const auto length = static_cast<uint32_t>(payload.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out.append(reinterpret_cast<const char*>(&type), sizeof type);
    out.append(payload);
    return out;
}

bool FrameReader::feed(std::string_view bytes) {
    if (bad) return false;
    buffer.append(bytes);
    // Checked as soon as the bytes are there, before a long payload is awaited.
    if (buffer.size() >= magic.size() && std::string_view(buffer).substr(0, magic.size()) != magic) bad = true;
    if (!bad && buffer.size() >= headerSize) {
        uint32_t length = 0;
        std::memcpy(&length, buffer.data() + magic.size(), sizeof length);
        if (length > maxPayload) bad = true;
    }
    // Bad is final: with the frame boundary lost, later bytes could not be placed either.
    if (bad) buffer.clear();
    return !bad;
}

std::optional<Message> FrameReader::next() {
    if (bad || buffer.size() < headerSize) return std::nullopt;
    uint32_t length = 0;
    uint32_t type = 0;
    std::memcpy(&length, buffer.data() + magic.size(), sizeof length);
    std::memcpy(&type, buffer.data() + magic.size() + sizeof length, sizeof type);
    // The header is known to be there, so the subtraction cannot wrap. With a length of 20 and 30
    // bytes buffered, 16 < 20: nothing is taken until 34 are there.
    if (buffer.size() - headerSize < length) return std::nullopt;
    Message message{type, buffer.substr(headerSize, length)};
    buffer.erase(0, headerSize + length);
    // The next header, if part of it is there already, is checked too.
    if (!buffer.empty()) {
        std::string rest;
        // Swapped out first, because feed() appends to the buffer and would otherwise double the
        // bytes. If they turn out bad, the message already cut out is still returned and the next
        // call gives nothing.
        rest.swap(buffer);
        feed(rest);
    }
    return message;
}

std::optional<std::vector<TreeWindow>> parseTree(std::string_view json) {
    const Json tree = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    // Text that does not parse gives a discarded value, which is no object. An object without
    // views gives an empty list, not nothing.
    if (!tree.is_object()) return std::nullopt;
    std::vector<TreeWindow> out;
    collect(tree, 0, false, out);
    return out;
}

bool commandsSucceeded(std::string_view json) {
    const Json reply = Json::parse(json, nullptr, /*allow_exceptions=*/false);
    // An empty array confirms no command, so it counts as failure. Below, a result without
    // "success" yields null, which is not true either.
    if (!reply.is_array() || reply.empty()) return false;
    for (const auto& result : reply)
        if (!result.is_object() || result.value("success", Json()) != true) return false;
    return true;
}

}  // namespace norvane::sway
