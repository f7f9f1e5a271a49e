// A stand-in desktop application for the blocking tests: windows with the
// WM_CLASS and title given, mapped until it is killed.
//   norvane_test_window <instance> <class> <title> [option...]
// Options:
//   --type=<t>           _NET_WM_WINDOW_TYPE_<T> of the first window (normal when absent)
//   --skip-taskbar       the first window asks to stay out of the taskbar
//   --no-focus           the windows do not take the keyboard when mapped (input hint off, user time 0)
//   --transient=<t>      a second window of type <t>, transient for the first
//   --second=<t>         a second top-level window of type <t>, independent of the first
//   --pid=<n>            claims _NET_WM_PID n (its own pid when absent)
//   --gtk-id=<id>        claims _GTK_APPLICATION_ID id
//   --override-redirect  one window the window manager does not manage, covering the screen
//   --later=<ms>         one more normal window, mapped that long after the first
#include <unistd.h>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t out = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return out;
}

std::string upper(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Options {
    std::string type, transient, second, gtkId;
    int laterMilliseconds = -1;
    bool skipTaskbar = false, noFocus = false, overrideRedirect = false;
    uint32_t pid = static_cast<uint32_t>(getpid());
};

void text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, const std::string& value) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, static_cast<uint32_t>(value.size()),
                        value.data());
}

xcb_window_t makeWindow(xcb_connection_t* c, xcb_screen_t* screen, const Options& options, bool overrideRedirect,
                        char** argv, const std::string& title, const std::string& type) {
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {0x3366cc, overrideRedirect ? 1u : 0u, XCB_EVENT_MASK_EXPOSURE};
    const uint16_t width = overrideRedirect ? screen->width_in_pixels : 640;
    const uint16_t height = overrideRedirect ? screen->height_in_pixels : 480;
    const int16_t at = overrideRedirect ? 0 : 100;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, at, at, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    text(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string(argv[1]) + '\0' + argv[2] + '\0');
    text(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &options.pid);
    if (!options.gtkId.empty()) text(c, window, atom(c, "_GTK_APPLICATION_ID"), atom(c, "UTF8_STRING"), options.gtkId);
    if (!type.empty()) {
        const xcb_atom_t value = atom(c, "_NET_WM_WINDOW_TYPE_" + upper(type));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &value);
    }
    if (options.noFocus) {
        const uint32_t hints[9] = {1 /* InputHint */, 0 /* input: no */};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        const uint32_t never = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1,
                            &never);
    }
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    Options options;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
        if (arg.starts_with("--type=")) options.type = value("--type=");
        else if (arg.starts_with("--transient=")) options.transient = value("--transient=");
        else if (arg.starts_with("--second=")) options.second = value("--second=");
        else if (arg.starts_with("--gtk-id=")) options.gtkId = value("--gtk-id=");
        else if (arg.starts_with("--pid=")) options.pid = static_cast<uint32_t>(std::stoul(value("--pid=")));
        else if (arg.starts_with("--later=")) options.laterMilliseconds = std::stoi(value("--later="));
        else if (arg == "--skip-taskbar") options.skipTaskbar = true;
        else if (arg == "--no-focus") options.noFocus = true;
        else if (arg == "--override-redirect") options.overrideRedirect = true;
        else return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    const xcb_window_t first = makeWindow(c, screen, options, options.overrideRedirect, argv, argv[3], options.type);
    if (options.skipTaskbar) {
        const xcb_atom_t state = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, first, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
    }
    xcb_map_window(c, first);
    if (!options.transient.empty()) {
        const xcb_window_t second =
            makeWindow(c, screen, options, false, argv, std::string(argv[3]) + " (2)", options.transient);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, second, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                            &first);
        xcb_map_window(c, second);
    }
    if (!options.second.empty())
        xcb_map_window(c, makeWindow(c, screen, options, false, argv, std::string(argv[3]) + " (second)", options.second));
    xcb_flush(c);
    if (options.laterMilliseconds >= 0) {
        usleep(static_cast<useconds_t>(options.laterMilliseconds) * 1000);
        xcb_map_window(c, makeWindow(c, screen, options, false, argv, std::string(argv[3]) + " (later)", {}));
        xcb_flush(c);
    }
    while (auto* event = xcb_wait_for_event(c)) std::free(event);
    return 0;
}
