// Norvane's eyes and hands inside KWin (Plasma 5.27 and 6 alike).
//
// It tells Norvane which window is active and which windows come and go, and
// minimises or activates windows when Norvane asks. A KWin script cannot
// offer D-Bus methods of its own, so it only ever calls Norvane: reports go
// out as they happen, and one "Poll" call is always waiting at Norvane, whose
// reply carries the requests (one per line, "<verb> <argument>"); the script
// carries them out and polls again at once. Norvane answers an empty poll
// after a while, well inside D-Bus's call timeout. Norvane accepts these calls
// only from the bus name that owns org.kde.KWin, so no program outside KWin
// can pose as this script; and only with the token Norvane puts on the first
// line of the copy it loads (`const token = "...";`, new for every load), so
// no other script inside KWin can either.
//
// Every value crosses as a string: numbers change type between KWin versions
// on their way through callDBus, strings never do.

const service = "com.wrenfield.app.KWinScript";
const path = "/com/wrenfield/app/KWinScript";
const iface = "com.wrenfield.app.KWinScript";

// Plasma 6 speaks of windows, 5.27 of clients.
const six = typeof workspace.windowList === "function";
const windowList = () => (six ? workspace.windowList() : workspace.clientList());
const setActive = (w) => {
    if (six) workspace.activeWindow = w;
    else workspace.activeClient = w;
};
const activeNow = () => (six ? workspace.activeWindow : workspace.activeClient);
const activated = six ? workspace.windowActivated : workspace.clientActivated;
const added = six ? workspace.windowAdded : workspace.clientAdded;
const removed = six ? workspace.windowRemoved : workspace.clientRemoved;

// 5.27 hands resource names over as byte arrays, 6 as strings.
function text(value) {
    if (value === undefined || value === null) return "";
    if (typeof value === "string") return value;
    if (!(value instanceof ArrayBuffer)) return String(value);
    const bytes = new Uint8Array(value);
    let out = "";
    for (let i = 0; i < bytes.length;) {
        const b = bytes[i];
        const extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
        let code = extra ? b & (0x3f >> extra) : b;
        for (let k = 1; k <= extra; k++) code = (code << 6) | (bytes[i + k] & 0x3f);
        out += String.fromCodePoint(code);
        i += extra + 1;
    }
    return out;
}

const idOf = (w) => String(w.internalId);

// A window Norvane can see: a toplevel of an application, or a surface of
// Norvane's own (its shield), which a layer-shell window is.
function flags(w) {
    const out = [];
    if (w.normalWindow) out.push("normal");
    if (w.skipTaskbar) out.push("skipTaskbar");
    if (w.minimized) out.push("minimized");
    // An X11 window (XWayland; only those have an X id): KWin knows its
    // process only from a property the client writes, so Norvane asks the X
    // server instead.
    if (typeof w.windowId === "number" && w.windowId > 0) out.push("x11:" + String(w.windowId));
    return out.join(" ");
}

function call(method, args, reply) {
    const all = [service, path, iface, method, token].concat(args);
    if (reply) all.push(reply);
    callDBus.apply(null, all);
}

function report(w) {
    call("Window", [idOf(w), text(w.resourceClass), text(w.resourceName), text(w.desktopFileName),
                    String(w.pid || 0), text(w.caption), flags(w)]);
}

const watched = {};

function watch(w) {
    if (!w) return;
    const id = idOf(w);
    if (watched[id]) return;
    watched[id] = true;
    report(w);
    // A window that changes what it says of itself, or is shown again, is news.
    const again = () => report(w);
    for (const signal of ["windowClassChanged", "desktopFileNameChanged", "minimizedChanged", "captionChanged"]) {
        if (w[signal] && typeof w[signal].connect === "function") w[signal].connect(again);
    }
}

function byId(id) {
    const all = windowList();
    for (let i = 0; i < all.length; i++) {
        if (idOf(all[i]) === id) return all[i];
    }
    return null;
}

function carryOut(line) {
    const space = line.indexOf(" ");
    if (space < 0) return;
    const verb = line.slice(0, space);
    const argument = line.slice(space + 1);
    if (verb === "minimize") {
        const w = byId(argument);
        if (w) w.minimized = true;
    } else if (verb === "activate") {
        const w = byId(argument);
        if (!w) return;
        w.minimized = false;
        setActive(w);
    } else if (verb === "keyboard") {
        // Give the keyboard back to the window of that id (Norvane's shield).
        // KWin would give it to a panel that takes no keys, too.
        const w = byId(argument);
        if (w && w.wantsInput !== false) setActive(w);
    }
}

function poll() {
    call("Poll", [], (answer) => {
        const lines = text(answer).split("\n");
        for (const line of lines) {
            if (line) carryOut(line);
        }
        poll();
    });
}

added.connect(watch);
removed.connect((w) => {
    const id = idOf(w);
    delete watched[id];
    call("Gone", [id]);
});
activated.connect((w) => call("Active", [w ? idOf(w) : ""]));

call("Hello", [six ? "6" : "5"]);
const all = windowList();
for (let i = 0; i < all.length; i++) watch(all[i]);
const front = activeNow();
call("Active", [front ? idOf(front) : ""]);
poll();
