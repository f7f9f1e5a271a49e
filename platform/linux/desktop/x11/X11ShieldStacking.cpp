/*
 * Keeps the protected shield windows from being covered by override-redirect windows of other
 * applications. While at least one window is protected, the root window's events are listened to
 * on a private XCB connection served by the GLib main loop. A burst of stacking changes leads to
 * one restack(), which reads the server's window order and moves offending windows beneath the
 * shield they overlap. A newly started window manager makes the owners' reassert callbacks run
 * first. Verdicts on which windows may stay are cached in `judged` while listening.
 */
#include "platform/linux/desktop/x11/X11ShieldStacking.h"

#include <glib-unix.h>

#include <algorithm>
#include <vector>

#include "platform/BlockingTables.h"
#include "platform/linux/desktop/ApplicationIdentity.h"
#include "platform/linux/desktop/x11/X11Replies.h"

namespace norvane {
namespace {

using x11::owned;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    [[nodiscard]] bool overlaps(const Box& other) const {
        // The comparisons are strict, so boxes that merely touch do not overlap: one at x 0 with
        // width 100 and one at x 100 fail on 100 < 100.
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

}  // namespace

std::unique_ptr<X11ShieldStacking> X11ShieldStacking::connect() {
    const auto screen = x11::connectDefaultScreen();
    if (!screen.connection) return nullptr;
    return std::unique_ptr<X11ShieldStacking>(new X11ShieldStacking(screen.connection, screen.root));
}

X11ShieldStacking::X11ShieldStacking(xcb_connection_t* connection, xcb_window_t root)
    : connection(connection), root(root), processes(connection) {
    static const char* const names[] = {"_NET_SUPPORTING_WM_CHECK"};
    supportingWmCheck = x11::internAtoms(connection, names).front();
    watch = g_unix_fd_add(xcb_get_file_descriptor(connection), G_IO_IN, +[](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<X11ShieldStacking*>(self)->readEvents();
        return G_SOURCE_CONTINUE;
    }, this);
}

X11ShieldStacking::~X11ShieldStacking() {
    // The watch goes first: it holds both this object and the connection's file descriptor.
    if (watch) g_source_remove(watch);
    xcb_disconnect(connection);
}

void X11ShieldStacking::protect(xcb_window_t window, std::function<void()> reassert) {
    // Protecting the same window again replaces its callback.
    protectedWindows[window] = std::move(reassert);
    listen(true);
    restack();  // something may lie over it already
}

void X11ShieldStacking::release(xcb_window_t window) {
    protectedWindows.erase(window);
    if (protectedWindows.empty()) listen(false);
}

void X11ShieldStacking::listen(bool on) {
    if (on == listening || xcb_connection_has_error(connection)) return;
    listening = on;
    // Substructure events report the mapping, moving, restacking and destruction of the root's
    // children; property events reveal a starting window manager. A mask of 0 ends both.
    const uint32_t mask = on ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE : 0;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // Without destroy events a verdict could outlive its window and be applied to a later one that
    // is given the same id.
    if (!on) judged.clear();
}

void X11ShieldStacking::readEvents() {
    if (xcb_connection_has_error(connection)) {
        // A broken connection does not recover, and its descriptor could keep waking the main
        // loop. Zeroing `watch` keeps the destructor from removing the source twice.
        if (watch) g_source_remove(watch);
        watch = 0;
        return;
    }
    bool moved = false;
    bool managerStarted = false;
    while (auto* event = xcb_poll_for_event(connection)) {
        // The top bit only marks events sent by another client with SendEvent; it is masked off to
        // get the type.
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            // Set by every manager as it starts (possibly to the same window
            // id as a crashed one had).
            managerStarted |= property->window == root && property->atom == supportingWmCheck &&
                              property->state == XCB_PROPERTY_NEW_VALUE;
            break;
        }
        case XCB_MAP_NOTIFY:
        case XCB_CONFIGURE_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            moved = true;
            break;
        case XCB_DESTROY_NOTIFY:
            judged.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
        }
        std::free(event);
    }
    // Once per burst: the stacking order after all of it is what counts.
    if (managerStarted && listening) windowManagerStarted();
    if (moved && listening) restack();
}

void X11ShieldStacking::windowManagerStarted() {
    // Copied: an owner may release its window from inside.
    std::vector<std::function<void()>> owners;
    for (const auto& [window, reassert] : protectedWindows)
        if (reassert) owners.push_back(reassert);
    for (const auto& reassert : owners) reassert();
}

xcb_window_t X11ShieldStacking::topLevelOf(xcb_window_t window) const {
    // A managed window sits in its window manager's frame: the root's child
    // that holds it is what is stacked.
    for (int depth = 0; depth < 8; ++depth) {
        auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

bool X11ShieldStacking::leftAlone(xcb_window_t window) {
    if (const auto known = judged.find(window); known != judged.end()) return known->second;
    // The process id is 0 when the server cannot tell; then just GDK's table can clear the window,
    // since the exemption needs a vouched identifier from a real process.
    const int pid = processes.pidOf(window);
    bool alone = X11ClientProcesses::madeHere(window, pid);
    if (!alone && pid > 0) {
        const auto vouched = vouchedIdentifier(processFacts(pid));
        alone = vouched && blocking::isExemptApp(*vouched);
    }
    judged[window] = alone;
    return alone;
}

void X11ShieldStacking::restack() {
    if (protectedWindows.empty() || xcb_connection_has_error(connection)) return;
    auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree) return;
    const auto* children = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree.get()));  // bottom first

    std::set<xcb_window_t> shields;
    for (const auto& [window, reassert] : protectedWindows)
        if (const auto top = topLevelOf(window); top != XCB_WINDOW_NONE) shields.insert(top);
    const auto lowestShield = std::find_if(stack.begin(), stack.end(), [&](xcb_window_t w) { return shields.contains(w); });
    if (lowestShield == stack.end()) return;  // not mapped yet

    // Only what lies above the lowest shield window can cover one.
    std::vector<xcb_window_t> above(lowestShield, stack.end());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    // All requests are sent before the first reply is awaited, so the number of windows does not
    // multiply the round trips.
    for (auto window : above) {
        attributes.push_back(xcb_get_window_attributes(connection, window));
        geometries.push_back(xcb_get_geometry(connection, window));
    }
    std::vector<Box> boxes(above.size());
    std::vector<bool> candidate(above.size(), false);
    for (size_t i = 0; i < above.size(); ++i) {
        auto attribute = owned(xcb_get_window_attributes_reply(connection, attributes[i], nullptr));
        auto geometry = owned(xcb_get_geometry_reply(connection, geometries[i], nullptr));
        if (!geometry) continue;
        // X11 reports the size without the border, which lies on both sides: width 200 with border
        // 2 covers 204.
        boxes[i] = {geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                    geometry->height + 2 * geometry->border_width};
        // Override-redirect windows bypass the window manager, so nobody else would restack them;
        // managed ones are left to it. Unmapped windows cover nothing.
        candidate[i] = attribute && attribute->override_redirect && attribute->map_state == XCB_MAP_STATE_VIEWABLE &&
                       !shields.contains(above[i]);
    }
    bool changed = false;
    for (size_t i = 0; i < above.size(); ++i) {
        if (!candidate[i]) continue;
        // The lowest shield window below it that it overlaps: it goes under that one.
        size_t under = i;
        // With the order S1, A, S2, B from the bottom and B overlapping both shields, the search
        // stops at S1, and going under S1 also puts B under S2. If no shield matches, `under`
        // stays i and the window is not moved. That also ends the cycle in which our own move
        // brings a configure event and another restack.
        for (size_t j = 0; j < i; ++j)
            if (shields.contains(above[j]) && boxes[j].overlaps(boxes[i])) {
                under = j;
                break;
            }
        // The verdict comes last because a first look at a window can cost a round trip.
        if (under == i || leftAlone(above[i])) continue;
        // The values must follow the order of the mask bits, sibling before stack mode. The
        // sibling has to share the window's parent, which is why shields are resolved to the
        // root's children.
        const uint32_t values[] = {above[under], XCB_STACK_MODE_BELOW};
        xcb_configure_window(connection, above[i], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        changed = true;
    }
    if (changed) xcb_flush(connection);
}

}  // namespace norvane
