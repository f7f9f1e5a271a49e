/*
 * Turns a batch of window ids into client records: the owning application, whether this process
 * made the window, and its current state flags. All requests are sent first and the replies are
 * then collected in the same order. Type and state are asked for on each read, while identity is
 * worked out once and kept in a map that the next read consults. Naming joins the server's process
 * id, the window's own properties and the desktop entries.
 */
#include "platform/linux/desktop/x11/X11ClientWindows.h"

#include <algorithm>

#include "platform/linux/desktop/WindowIdentity.h"
#include "platform/linux/desktop/x11/X11Replies.h"

namespace norvane {
namespace {

using x11::ask;
using x11::bytes;
using x11::cardinals;
using x11::owned;

std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

struct X11ClientWindows::Atoms {
    xcb_atom_t wmPid, gtkApplicationId, windowType, typeDock, typeDesktop, wmState, stateHidden, stateAbove;
};

X11ClientWindows::X11ClientWindows(xcb_connection_t* connection, std::function<const DesktopEntries&()> entries,
                                   LogSink& log)
    : connection(connection), entries(std::move(entries)), atoms(std::make_unique<Atoms>()), processes(connection) {
    static const char* const names[] = {"_NET_WM_PID",       "_GTK_APPLICATION_ID",     "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_STATE",
                                        "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_ABOVE"};
    // The replies keep the order of the names, and the fields of Atoms are filled by position: a
    // new atom has to go into the same place in both lists.
    const auto values = x11::internAtoms(connection, names);
    *atoms = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};

    if (!processes.available())
        Logger(log, "com.wrenfield.app", "blocking")
            .error("the X server does not name the process behind a window (no X-Resource 1.2): "
                   "desktop components are not recognised and are blocked like any application");
}

X11ClientWindows::~X11ClientWindows() = default;

std::vector<X11ClientWindows::Client> X11ClientWindows::read(const std::vector<xcb_window_t>& windows) {
    // Every request goes out before the first reply is read: one round trip.
    struct Pending {
        xcb_get_property_cookie_t type, state, pid, wmClass, gtkId;
        // Filled in only when the identity is not cached and the server names processes; the
        // second loop tests the same two conditions before it reads the reply.
        xcb_res_query_client_ids_cookie_t client;
        bool known;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (auto window : windows) {
        Pending p{};
        // Lengths count 32-bit units: 16 allows sixteen atoms here, and 256 allows 1024 bytes of
        // text below.
        p.type = ask(connection, window, atoms->windowType, 16);
        p.state = ask(connection, window, atoms->wmState, 32);
        // A cached window costs two requests instead of five or six. The answer is stored because
        // the second loop changes the map while it runs, and must go by what was really asked.
        p.known = identities.contains(window);
        if (!p.known) {
            p.pid = ask(connection, window, atoms->wmPid, 1);
            p.wmClass = ask(connection, window, XCB_ATOM_WM_CLASS, 256);
            p.gtkId = ask(connection, window, atoms->gtkApplicationId, 256);
            if (processes.available()) p.client = processes.ask(window);
        }
        pending.push_back(p);
    }

    std::vector<Client> out;
    out.reserve(windows.size());
    std::map<xcb_window_t, Identity> kept;
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto window = windows[i];
        const auto types = cardinals(connection, pending[i].type);
        const auto states = cardinals(connection, pending[i].state);
        if (!pending[i].known) {
            Identity identity;
            const auto claimed = cardinals(connection, pending[i].pid);
            const int fromServer = processes.available() ? processes.pidOf(pending[i].client) : 0;
            // The claimed pid is only a hint where the server cannot tell; it
            // never vouches for anything (a client may claim any process).
            auto& app = identity.application;
            app.processId = fromServer ? fromServer : (claimed.empty() ? 0 : static_cast<int>(claimed.front()));
            WindowFacts facts;
            const auto wmClass = bytes(connection, pending[i].wmClass);
            // WM_CLASS holds two strings, each ended by a zero byte. For "xterm\0XTerm\0" split is
            // 5: the instance is "xterm", and the class is read from offset 6 up to the next zero,
            // "XTerm". Without a zero byte the whole text is the instance and the class stays
            // unset.
            const auto split = wmClass.find('\0');
            facts.wmInstance = nonEmpty(wmClass.substr(0, split));
            if (split != std::string::npos) facts.wmClass = nonEmpty(std::string(wmClass.c_str() + split + 1));
            facts.gtkApplicationId = nonEmpty(bytes(connection, pending[i].gtkId));
            facts.ownWindow = identity.ours = X11ClientProcesses::madeHere(window, fromServer);
            ApplicationFacts process = processFacts(app.processId);
            // These facts were looked up by a process id the client merely claimed, so both
            // vouched marks are withdrawn before naming.
            if (!fromServer) process.flatpakIdVouched = process.executableVouched = false;
            if (const auto name = applicationName(std::move(process), facts, entries())) {
                app.bundleIdentifier = name->identifier;
                app.localizedName = name->name;
            }
            identities[window] = identity;
        }
        const auto& identity = identities[window];
        Client client{window, identity.application, identity.ours};
        const auto has = [&](const std::vector<uint32_t>& list, xcb_atom_t atom) {
            return std::find(list.begin(), list.end(), atom) != list.end();
        };
        // The first type the window names is the one it means (EWMH).
        const bool furniture = !types.empty() && (types.front() == atoms->typeDock || types.front() == atoms->typeDesktop);
        // Set on the copy handed out, not on the cached identity, because the type is read afresh
        // each time.
        client.application.regular = !furniture;
        client.iconified = has(states, atoms->stateHidden);
        client.keptAbove = has(states, atoms->stateAbove);
        // A window met before its client said who it is (no process, no
        // name yet) is looked at again next time instead of staying nameless.
        if (identity.application.processId != 0 || identity.application.bundleIdentifier) kept[window] = identity;
        out.push_back(std::move(client));
    }
    // Only windows of this batch survive, so reading a subset drops the cached identities of the
    // others, and they are asked about in full next time.
    identities.swap(kept);  // forget windows that are gone
    return out;
}

}  // namespace norvane
