#pragma once
// Small owners and readers of XCB replies, shared by the X11 back ends.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norvane::x11 {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Takes a reply (or event) that XCB allocated.
template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

inline xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     uint32_t length = 64) {
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, length);
}

// A property's 32-bit values; empty when it is missing or of another format.
inline std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A property's bytes; empty when it is missing or of another format.
inline std::string bytes(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 8) return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return {text, static_cast<size_t>(xcb_get_property_value_length(reply.get()))};
}

// The atoms of the names, in their order (XCB_ATOM_NONE where the server
// answered nothing); one round trip.
template <size_t N>
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* c, const char* const (&names)[N]) {
    xcb_intern_atom_cookie_t cookies[N];
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    std::vector<xcb_atom_t> out(N, XCB_ATOM_NONE);
    for (size_t i = 0; i < N; ++i)
        if (auto reply = owned(xcb_intern_atom_reply(c, cookies[i], nullptr))) out[i] = reply->atom;
    return out;
}

// A connection to $DISPLAY and its default screen's root window; a null
// connection when there is no X server to talk to.
struct DefaultScreen {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
};
inline DefaultScreen connectDefaultScreen() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && iterator.rem; ++i) xcb_screen_next(&iterator);
    if (!iterator.rem) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, iterator.data->root};
}

}  // namespace norvane::x11
