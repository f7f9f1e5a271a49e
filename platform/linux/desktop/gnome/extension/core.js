// The body of Norvane's GNOME Shell extension, shared by both module styles
// (the build puts the Shell's imports before it and the entry point after).
// It names the window in front, lists, minimises and activates windows, and
// draws the shield inside the Shell, all over one D-Bus object on the Shell's
// own connection to this user's session bus: Norvane checks that what it
// hears comes from the unique name that owns org.gnome.Shell.

const NORVANE_PATH = '/com/wrenfield/app/Desktop';
const NORVANE_IFACE = 'com.wrenfield.app.Desktop';
const NORVANE_INTERFACE_XML = `<node>
  <interface name="${NORVANE_IFACE}">
    <property name="Version" type="u" access="read"/>
    <method name="FocusedWindow"><arg type="(tsub)" direction="out"/></method>
    <method name="Windows"><arg type="a(tsub)" direction="out"/></method>
    <method name="Minimize"><arg type="t" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Activate"><arg type="t" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Monitors"><arg type="a(siiii)" direction="out"/><arg type="i" direction="out"/></method>
    <method name="ShowPanel">
      <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="b" direction="in"/>
      <arg type="a(yyyyyy)" direction="in"/><arg type="s" direction="in"/><arg type="a(sb)" direction="in"/>
      <arg type="b" direction="out"/>
    </method>
    <method name="SetPanelContent">
      <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="a(sb)" direction="in"/>
    </method>
    <method name="HidePanel"><arg type="u" direction="in"/></method>
    <method name="Screenshot"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="ShownPanels"><arg type="a(sbas)" direction="out"/></method>
    <signal name="FocusChanged"><arg type="(tsub)"/></signal>
    <signal name="WindowsChanged"/>
    <signal name="Started"/>
    <signal name="MonitorsChanged"/>
    <signal name="PanelPressed"><arg type="u"/><arg type="u"/></signal>
    <signal name="PanelEscape"><arg type="u"/></signal>
    <signal name="PanelPainted"><arg type="u"/></signal>
  </interface>
</node>`;

// The interface's version: Norvane refuses an extension that is older.
const NORVANE_INTERFACE_VERSION = 1;

// Any program on the bus may call us, and whatever it leaves behind lives in
// the Shell: each caller gets at most this many panels, and texts this long.
// Norvane itself shows one panel per monitor and clips its texts to these.
const MAX_PANELS_PER_CALLER = 16;
const MAX_HEADING_LENGTH = 1024;
const MAX_BUTTONS = 8;
const MAX_BUTTON_LENGTH = 128;
const LIMIT_ERROR = `${NORVANE_IFACE}.Error.LimitExceeded`;

// Why these texts are refused; null when they are within the limits.
function textsRefused(heading, buttons) {
    if (heading.length > MAX_HEADING_LENGTH)
        return `a heading is at most ${MAX_HEADING_LENGTH} characters`;
    if (buttons.length > MAX_BUTTONS)
        return `a panel has at most ${MAX_BUTTONS} buttons`;
    if (buttons.some(([text]) => text.length > MAX_BUTTON_LENGTH))
        return `a button's label is at most ${MAX_BUTTON_LENGTH} characters`;
    return null;
}

// The heading's face as the GTK shield picks it: the nearest rounded face.
const HEADING_FONTS = '"SF Pro Rounded", "Nunito", "Quicksand", "Varela Round", "Comfortaa", ' +
    '"M PLUS Rounded 1c", "Ubuntu", "Cantarell", sans-serif';

// The palette arrives as five (light, dark) pairs in this order.
const BACKGROUND = 0, TEXT = 1, SECONDARY_FILL = 2, ACCENT_FILL = 3, ACCENT_TEXT = 4;

function rgb(pair, dark) {
    const [r, g, b] = dark ? pair.slice(3, 6) : pair.slice(0, 3);
    return `rgb(${r},${g},${b})`;
}

function prefersDark() {
    try {
        const settings = new Gio.Settings({schema_id: 'org.gnome.desktop.interface'});
        return settings.get_string('color-scheme') === 'prefer-dark';
    } catch (e) {
        return false;
    }
}

// The application a window belongs to, as the Shell names it: the desktop
// entry the Shell matched it to, else the GTK application id, else the
// window class (its instance first: for an X11 client that is the program's
// name, which a Wayland client gives as its app id, so both are named
// alike). Every one of them is the client's own claim; the process id is the
// Shell's word (from the client's credentials).
function appIdOf(window) {
    const app = Shell.WindowTracker.get_default().get_window_app(window);
    let id = app ? app.get_id() : null;
    if (id && id.startsWith('window:'))
        id = null;  // a window the Shell could not match
    if (id && id.endsWith('.desktop'))
        id = id.slice(0, -'.desktop'.length);
    return id || window.get_gtk_application_id() || window.get_wm_class_instance() || window.get_wm_class() || '';
}

function isRegular(window) {
    const type = window.get_window_type();
    return !window.is_skip_taskbar() &&
        (type === Meta.WindowType.NORMAL || type === Meta.WindowType.DIALOG ||
         type === Meta.WindowType.MODAL_DIALOG || type === Meta.WindowType.UTILITY);
}

function describe(window) {
    if (!window)
        return [0, '', 0, false];
    return [window.get_id(), appIdOf(window), Math.max(window.get_pid(), 0), isRegular(window)];
}

function userWindows() {
    return global.get_window_actors()
        .map(actor => actor.meta_window)
        .filter(window => window && !window.is_override_redirect())
        .sort((a, b) => a.get_stable_sequence() - b.get_stable_sequence());
}

function windowById(id) {
    return userWindows().find(window => window.get_id() === id) || null;
}

// One shield panel: the monitor's whole rectangle in the background colour,
// on the main monitor a heading over a row of buttons.
class NorvanePanel {
    constructor(service, owner, id, monitorId, palette) {
        this._service = service;
        this.owner = owner;
        this.id = id;
        this._monitorId = monitorId;
        this._palette = palette;
        this._dark = prefersDark();
        this._grab = null;
        this.actor = new St.Widget({
            name: 'norvane-shield',
            reactive: true,
            can_focus: true,
            layout_manager: new Clutter.BinLayout(),
            style: `background-color: ${rgb(palette[BACKGROUND], this._dark)};`,
        });
        this._column = new St.BoxLayout({
            vertical: true,
            x_align: Clutter.ActorAlign.CENTER,
            y_align: Clutter.ActorAlign.CENTER,
            x_expand: true,
            y_expand: true,
            style: 'spacing: 28px; padding: 40px;',
        });
        this.actor.add_child(this._column);
        this.actor.connect('key-press-event', (actor, event) => {
            const symbol = event.get_key_symbol();
            // Tab and the arrows move between the buttons; Return presses one.
            const direction = {
                [Clutter.KEY_Tab]: St.DirectionType.TAB_FORWARD,
                [Clutter.KEY_ISO_Left_Tab]: St.DirectionType.TAB_BACKWARD,
                [Clutter.KEY_Right]: St.DirectionType.RIGHT,
                [Clutter.KEY_Left]: St.DirectionType.LEFT,
            }[symbol];
            if (direction !== undefined) {
                this._column.navigate_focus(global.stage.get_key_focus(), direction, true);
                return Clutter.EVENT_STOP;
            }
            if (symbol !== Clutter.KEY_Escape)
                return Clutter.EVENT_PROPAGATE;
            this._service.emitTo(this.owner, 'PanelEscape', new GLib.Variant('(u)', [this.id]));
            return Clutter.EVENT_STOP;
        });
        Main.layoutManager.addTopChrome(this.actor);
        this.actor.hide();
        this.fit();
    }

    // Shows the panel above every window; the key panel takes all input.
    show(key, heading, buttons) {
        this.setContent(heading, buttons);
        this.fit();
        this.actor.show();
        this.actor.get_parent().set_child_above_sibling(this.actor, null);
        if (key && !this._grab) {
            this._grab = Main.pushModal(this.actor, {actionMode: Shell.ActionMode.SYSTEM_MODAL});
            this._focusFirst();
        }
        // For the benchmarks: the first frame painted with the panel on it.
        if (testHooks()) {
            const painted = global.stage.connect('after-paint', () => {
                global.stage.disconnect(painted);
                this._service.emitTo(this.owner, 'PanelPainted', new GLib.Variant('(u)', [this.id]));
            });
            this.actor.queue_redraw();
        }
    }

    setContent(heading, buttons) {
        this._column.destroy_all_children();
        this._first = null;
        if (heading) {
            const label = new St.Label({
                text: heading,
                x_align: Clutter.ActorAlign.CENTER,
                style: `color: ${rgb(this._palette[TEXT], this._dark)}; font-family: ${HEADING_FONTS}; ` +
                    'font-size: 34px; font-weight: 900; text-align: center;',
            });
            label.clutter_text.line_wrap = true;
            this._column.add_child(label);
        }
        if (buttons.length > 0) {
            const row = new St.BoxLayout({x_align: Clutter.ActorAlign.CENTER, style: 'spacing: 12px;'});
            buttons.forEach(([text, primary], index) => {
                const fill = primary ? ACCENT_FILL : SECONDARY_FILL;
                const ink = primary ? ACCENT_TEXT : TEXT;
                const button = new St.Button({
                    label: text,
                    can_focus: true,
                    reactive: true,
                    y_align: Clutter.ActorAlign.CENTER,
                    style: `min-height: 44px; padding: 0 22px; border-radius: 12px; font-size: 15px; ` +
                        `font-weight: 600; background-color: ${rgb(this._palette[fill], this._dark)}; ` +
                        `color: ${rgb(this._palette[ink], this._dark)};`,
                });
                button.connect('clicked', () => {
                    this._service.emitTo(this.owner, 'PanelPressed', new GLib.Variant('(uu)', [this.id, index]));
                });
                row.add_child(button);
                if (primary && !this._first)
                    this._first = button;
            });
            this._column.add_child(row);
        }
        if (this._grab)
            this._focusFirst();
    }

    // The monitor, whether it holds the keyboard, and every text it shows.
    describe() {
        const texts = [];
        const walk = actor => {
            if (actor instanceof St.Label)
                texts.push(actor.text);
            else if (actor instanceof St.Button)
                texts.push(actor.label);
            else
                actor.get_children().forEach(walk);
        };
        walk(this._column);
        return [this._monitorId, this._grab !== null, texts];
    }

    _focusFirst() {
        global.stage.set_key_focus(this._first || this.actor);
    }

    // Follows its monitor when the monitors change; hidden when it is gone.
    fit() {
        const monitor = monitorById(this._monitorId);
        if (!monitor) {
            this.hide();
            return;
        }
        this.actor.set_position(monitor.x, monitor.y);
        this.actor.set_size(monitor.width, monitor.height);
    }

    hide() {
        if (this._grab) {
            Main.popModal(this._grab);
            this._grab = null;
        }
        this.actor.hide();
    }

    destroy() {
        this.hide();
        this.actor.destroy();
    }
}

function testHooks() {
    return GLib.getenv('NORVANE_SHELL_TEST_HOOKS') === '1';
}

function monitorId(monitor) {
    return `monitor-${monitor.index}`;
}

function monitorById(id) {
    return Main.layoutManager.monitors.find(monitor => monitorId(monitor) === id) || null;
}

class NorvaneDesktopService {
    constructor() {
        this._panels = new Map();    // "<owner> <id>" -> NorvanePanel
        this._watches = new Map();   // owner -> bus name watch
        this._handlers = [];
        this._dbus = Gio.DBusExportedObject.wrapJSObject(NORVANE_INTERFACE_XML, this);
    }

    enable() {
        this._dbus.export(Gio.DBus.session, NORVANE_PATH);
        const listen = (object, signal, callback) => {
            this._handlers.push([object, object.connect(signal, callback)]);
        };
        listen(global.display, 'notify::focus-window', () => {
            this._dbus.emit_signal('FocusChanged', new GLib.Variant('((tsub))', [describe(global.display.focus_window)]));
        });
        listen(global.display, 'window-created', () => this._dbus.emit_signal('WindowsChanged', null));
        listen(global.window_manager, 'destroy', () => this._dbus.emit_signal('WindowsChanged', null));
        listen(Main.layoutManager, 'monitors-changed', () => {
            for (const panel of this._panels.values())
                panel.fit();
            this._dbus.emit_signal('MonitorsChanged', null);
        });
        // A Shell that started again, or the extension switched on: whoever
        // follows the Shell asks again and shows its panels again.
        this._dbus.emit_signal('Started', null);
    }

    disable() {
        for (const [object, id] of this._handlers)
            object.disconnect(id);
        this._handlers = [];
        for (const panel of this._panels.values())
            panel.destroy();
        this._panels.clear();
        for (const watch of this._watches.values())
            Gio.bus_unwatch_name(watch);
        this._watches.clear();
        this._dbus.unexport();
    }

    // Presses and Escape go to the program that showed the panel only.
    emitTo(owner, signal, parameters) {
        try {
            Gio.DBus.session.emit_signal(owner, NORVANE_PATH, NORVANE_IFACE, signal, parameters);
        } catch (e) {
            logError(e, 'Norvane: could not answer the shield');
        }
    }

    get Version() {
        return NORVANE_INTERFACE_VERSION;
    }

    FocusedWindow() {
        return describe(global.display.focus_window);
    }

    Windows() {
        return userWindows().map(describe);
    }

    Minimize(id) {
        const window = windowById(id);
        if (!window || !window.can_minimize())
            return false;
        window.minimize();
        return true;
    }

    Activate(id) {
        const window = windowById(id);
        if (!window)
            return false;
        Main.activateWindow(window);
        return true;
    }

    Monitors() {
        return [Main.layoutManager.monitors.map(m => [monitorId(m), m.x, m.y, m.width, m.height]),
            Main.layoutManager.primaryIndex];
    }

    ShowPanelAsync([id, monitor, key, palette, heading, buttons], invocation) {
        const owner = invocation.get_sender();
        if (!monitorById(monitor) || palette.length !== 5) {
            invocation.return_value(new GLib.Variant('(b)', [false]));
            return;
        }
        const refused = textsRefused(heading, buttons);
        if (refused) {
            invocation.return_dbus_error(LIMIT_ERROR, refused);
            return;
        }
        const name = `${owner} ${id}`;
        let panel = this._panels.get(name);
        if (!panel && this._panelsOf(owner) >= MAX_PANELS_PER_CALLER) {
            invocation.return_dbus_error(LIMIT_ERROR, `a caller shows at most ${MAX_PANELS_PER_CALLER} panels`);
            return;
        }
        if (!panel) {
            panel = new NorvanePanel(this, owner, id, monitor, palette);
            this._panels.set(name, panel);
            this._watchOwner(owner);
        }
        panel.show(key, heading, buttons);
        invocation.return_value(new GLib.Variant('(b)', [true]));
    }

    SetPanelContentAsync([id, heading, buttons], invocation) {
        const refused = textsRefused(heading, buttons);
        if (refused) {
            invocation.return_dbus_error(LIMIT_ERROR, refused);
            return;
        }
        const panel = this._panels.get(`${invocation.get_sender()} ${id}`);
        if (panel)
            panel.setContent(heading, buttons);
        invocation.return_value(null);
    }

    HidePanelAsync([id], invocation) {
        const name = `${invocation.get_sender()} ${id}`;
        const panel = this._panels.get(name);
        if (panel) {
            panel.destroy();
            this._panels.delete(name);
        }
        invocation.return_value(null);
    }

    // For tests only, like Screenshot: the panels showing and their texts.
    ShownPanels() {
        if (!testHooks())
            return [];
        return [...this._panels.values()].filter(panel => panel.actor.visible).map(panel => panel.describe());
    }

    // For tests only: other programs may not take screenshots of the Shell,
    // so this answers only in a Shell started with NORVANE_SHELL_TEST_HOOKS=1.
    ScreenshotAsync([path], invocation) {
        if (!testHooks() || !GLib.path_is_absolute(path)) {
            invocation.return_value(new GLib.Variant('(b)', [false]));
            return;
        }
        try {
            const file = Gio.File.new_for_path(path);
            const stream = file.replace(null, false, Gio.FileCreateFlags.NONE, null);
            const shooter = new Shell.Screenshot();
            shooter.screenshot(false, stream, (object, result) => {
                let ok = false;
                try {
                    object.screenshot_finish(result);
                    ok = true;
                } catch (e) {
                    logError(e, 'Norvane: screenshot');
                }
                stream.close(null);
                invocation.return_value(new GLib.Variant('(b)', [ok]));
            });
        } catch (e) {
            logError(e, 'Norvane: screenshot');
            invocation.return_value(new GLib.Variant('(b)', [false]));
        }
    }

    _panelsOf(owner) {
        let count = 0;
        for (const panel of this._panels.values()) {
            if (panel.owner === owner)
                count++;
        }
        return count;
    }

    // A program that ends (or crashes) while its shield shows takes it along.
    _watchOwner(owner) {
        if (this._watches.has(owner))
            return;
        this._watches.set(owner, Gio.bus_watch_name_on_connection(Gio.DBus.session, owner,
            Gio.BusNameWatcherFlags.NONE, null, () => {
                for (const [name, panel] of this._panels) {
                    if (panel.owner !== owner)
                        continue;
                    panel.destroy();
                    this._panels.delete(name);
                }
                Gio.bus_unwatch_name(this._watches.get(owner));
                this._watches.delete(owner);
            }));
    }
}
