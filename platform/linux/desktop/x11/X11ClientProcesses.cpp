/*
 * Asks the X server, through X-Resource, which process owns a window's client, and falls back on
 * GDK's window table to tell whether this process made it. The constructor settles whether the
 * server can answer; requests and replies are separate steps, so a caller can send a batch before
 * it waits.
 */
#include "platform/linux/desktop/x11/X11ClientProcesses.h"

#include <gdk/gdkx.h>
#include <unistd.h>

#include "platform/linux/desktop/x11/X11Replies.h"

namespace norvane {

X11ClientProcesses::X11ClientProcesses(xcb_connection_t* connection) : connection(connection) {
    // Client ids with process ids came with version 1.2.
    const auto* data = xcb_get_extension_data(connection, &xcb_res_id);
    if (!data || !data->present) return;
    auto version = x11::owned(xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    // 1.2 and 1.5 pass on the minor number, 2.0 on the major, 1.1 fails; no reply leaves it false.
    extension = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

xcb_res_query_client_ids_cookie_t X11ClientProcesses::ask(xcb_window_t window) const {
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(connection, 1, &spec);
}

int X11ClientProcesses::pidOf(xcb_res_query_client_ids_cookie_t cookie) const {
    auto reply = x11::owned(xcb_res_query_client_ids_reply(connection, cookie, nullptr));
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // The reply is walked until a value carries the process id mask and at least one word of
        // data; anything else is skipped, and running out gives 0.
        if (it.data->spec.mask != XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return static_cast<int>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

bool X11ClientProcesses::madeHere(xcb_window_t window, int pid) {
    // A known process id decides alone, so GDK's table is not consulted when the server has named
    // another process.
    if (pid != 0) return pid == getpid();
    // Only this process's connection can make the ids GDK made (foreign
    // windows it merely wraps are of another type).
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    GdkWindow* known = gdk_x11_window_lookup_for_display(display, window);
    return known && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN &&
           gdk_window_get_window_type(known) != GDK_WINDOW_ROOT;
}

}  // namespace norvane
