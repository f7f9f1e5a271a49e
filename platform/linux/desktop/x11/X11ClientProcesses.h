#pragma once
// Which process made a window, as far as the X server can tell: the process id
// of a local client through the X-Resource extension (1.2), from the
// credentials of its socket, which a client cannot choose. Windows made by
// this process are also known to GDK, which is asked where the server cannot
// tell.
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace norvane {

class X11ClientProcesses {
public:
    explicit X11ClientProcesses(xcb_connection_t* connection);

    // Whether the server names processes at all.
    [[nodiscard]] bool available() const { return extension; }
    // Asks for the process behind the window; the answer is read with pidOf,
    // so that many questions share one round trip.
    [[nodiscard]] xcb_res_query_client_ids_cookie_t ask(xcb_window_t window) const;
    // The process id of the client that made the window; 0 when the server
    // cannot tell (a remote client, no X-Resource, the window is gone).
    [[nodiscard]] int pidOf(xcb_res_query_client_ids_cookie_t cookie) const;
    [[nodiscard]] int pidOf(xcb_window_t window) const { return available() ? pidOf(ask(window)) : 0; }
    // Whether this process made the window: by the server's process id when
    // known (`pid`), else by GDK's own table of its windows.
    [[nodiscard]] static bool madeHere(xcb_window_t window, int pid);

private:
    xcb_connection_t* connection;
    bool extension = false;
};

}  // namespace norvane
