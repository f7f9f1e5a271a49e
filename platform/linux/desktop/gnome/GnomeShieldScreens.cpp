/*
 * Shows shield panels by sending requests to the Shell and routes the presses and Escape it
 * reports back to the right panel. Each panel enters itself in the `panels` map under its id, and
 * that id travels with the requests and comes back in the signals. The map holds plain pointers: a
 * panel removes itself when destroyed, and the screens object detaches those still alive when it
 * goes first. Monitors are fetched on demand and kept until the Shell or its monitors change.
 */
#include "platform/linux/desktop/gnome/GnomeShieldScreens.h"

namespace norvane {
namespace {

// The extension refuses a panel with longer texts or more buttons (it
// counts UTF-16 units, never more than the UTF-8 bytes counted here): a
// heading is clipped rather than the shield left out.
constexpr size_t maxHeadingBytes = 1024;
constexpr size_t maxButtons = 8;
constexpr size_t maxButtonBytes = 128;

// At most `limit` bytes of UTF-8 text, cut before a character, not inside one.
std::string clipped(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte left out; while it continues a character, the cut moves back.
    // For "abcé" (5 bytes) and a limit of 4, text[4] is the second byte of é, so the cut moves to
    // 3 and "abc" remains.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

// One panel as the application sees it. It keeps its content, palette and key state here, so that
// the whole panel can be sent again to a Shell that has never heard of it. `screens` is null once
// the screens object is gone, and from then on nothing is sent.
class GnomeShieldPanel final : public ShieldPanel {
public:
    GnomeShieldPanel(GnomeShieldScreens& screens, uint32_t id, Screen screen, const ShieldPalette& palette,
                     ShieldContent content)
        : screens(&screens), id(id), screen(std::move(screen)), palette(palette), content(std::move(content)) {
        screens.panels[id] = this;
    }

    ~GnomeShieldPanel() override {
        if (!screens) return;
        if (shown) screens->bus->send("HidePanel", g_variant_new("(u)", id));
        screens->panels.erase(id);
    }

    void orderFront(bool makeKey) override {
        // Kept for two later uses: showAgain() sends the same choice to a new Shell, and escaped()
        // reacts only on a key panel.
        key = makeKey;
        shown = true;
        show();
    }

    void setContent(const ShieldContent& next) override {
        // Stored even while the panel is hidden, since the next show() sends whatever is stored.
        content = next;
        if (shown && screens)
            screens->bus->send("SetPanelContent", g_variant_new("(us@a(sb))", id, heading().c_str(), buttons()));
    }

    void orderOut() override {
        if (shown && screens) screens->bus->send("HidePanel", g_variant_new("(u)", id));
        shown = false;
    }

    // The Shell restarted: a panel that showed shows again in the new one.
    void showAgain() {
        if (shown) show();
    }

    void detach() { screens = nullptr; }

    // The index comes from outside and is checked against the buttons held now: with two buttons,
    // 0 and 1 are passed on and 2 is ignored. buttons() sends them in order from the first, so a
    // position there is the same position here.
    void pressed(size_t index) {
        if (index >= content.buttons.size() || !onPress) return;
        auto press = onPress;  // a copy: the action may drop this panel
        press(index);
    }

    void escaped() {
        if (!key || !onEscape) return;
        // Copied for the same reason as in pressed().
        auto run = onEscape;
        run();
    }

private:
    std::string heading() const { return content.heading ? clipped(*content.heading, maxHeadingBytes) : ""; }

    // Returns a floating value, which the @ in the caller's format string takes over. Nobody has
    // to release it.
    GVariant* buttons() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sb)"));
        for (size_t i = 0; i < content.buttons.size() && i < maxButtons; ++i) {
            const auto& button = content.buttons[i];
            g_variant_builder_add(&builder, "(sb)", clipped(button.label, maxButtonBytes).c_str(), button.primary);
        }
        return g_variant_builder_end(&builder);
    }

    // Five entries of six bytes, the light red, green and blue and then the dark ones. Nothing in
    // the message names a colour, so its place in this list is its only meaning and the extension
    // must read the same order.
    GVariant* colours() const {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(yyyyyy)"));
        for (const auto* colour : {&palette.background, &palette.text, &palette.secondaryFill, &palette.accentFill,
                                   &palette.accentText})
            g_variant_builder_add(&builder, "(yyyyyy)", colour->light.red, colour->light.green, colour->light.blue,
                                  colour->dark.red, colour->dark.green, colour->dark.blue);
        return g_variant_builder_end(&builder);
    }

    void show() {
        if (!screens) return;
        screens->bus->send("ShowPanel", g_variant_new("(usb@a(yyyyyy)s@a(sb))", id, screen.id.c_str(), key, colours(),
                                                      heading().c_str(), buttons()));
    }

    GnomeShieldScreens* screens;
    uint32_t id;
    Screen screen;
    ShieldPalette palette;
    ShieldContent content;
    bool key = false;
    bool shown = false;
};

GnomeShieldScreens::GnomeShieldScreens(std::shared_ptr<GnomeShellBus> bus) : bus(std::move(bus)) {
    // The parameter `bus` has been moved from and hides the member, so the member needs `this->`.
    token = this->bus->listen([this](const std::string& name, GVariant* parameters) { signal(name, parameters); },
                              [this] { shellChanged(); });
}

GnomeShieldScreens::~GnomeShieldScreens() {
    // The listeners capture `this`, so they are removed before anything else is taken apart.
    bus->stopListening(token);
    for (auto& [id, panel] : panels) panel->detach();  // panels may outlive us
}

// Returns the monitors and the index of the primary one, with -1 for none. The reference points
// into `knownMonitors`, so it holds only until a monitor change or a Shell change resets that.
const std::pair<std::vector<Screen>, int>& GnomeShieldScreens::monitors() const {
    if (knownMonitors) return *knownMonitors;
    std::vector<Screen> out;
    auto reply = bus->call("Monitors", nullptr, "(a(siiii)i)");
    if (!reply) {
        // Not kept: the Shell (or its extension) may answer next time.
        static const std::pair<std::vector<Screen>, int> none{{}, -1};
        return none;
    }
    GVariantIter* iter = nullptr;
    gint32 primary = -1;
    g_variant_get(reply.get(), "(a(siiii)i)", &iter, &primary);
    // Each id is borrowed from `reply`, which stays alive until this function returns.
    const char* id = nullptr;
    gint32 x = 0, y = 0, width = 0, height = 0;
    while (g_variant_iter_next(iter, "(&siiii)", &id, &x, &y, &width, &height)) out.push_back({id, x, y, width, height});
    g_variant_iter_free(iter);
    knownMonitors.emplace(std::move(out), primary);
    return *knownMonitors;
}

std::vector<Screen> GnomeShieldScreens::screens() const { return monitors().first; }

std::optional<Screen> GnomeShieldScreens::mainScreen() const {
    const auto& [all, primary] = monitors();
    // The index comes from the Shell and is checked before use: with two monitors, 1 gives the
    // second, while -1 and 2 give nothing.
    if (primary < 0 || static_cast<size_t>(primary) >= all.size()) return std::nullopt;
    return all[static_cast<size_t>(primary)];
}

std::unique_ptr<ShieldPanel> GnomeShieldScreens::makePanel(const Screen& screen, const ShieldPalette& palette,
                                                           const ShieldContent& content) {
    // Nothing appears yet: the constructor only registers the id, and orderFront() sends the first
    // request.
    return std::make_unique<GnomeShieldPanel>(*this, nextPanel++, screen, palette, content);
}

// The argument types are checked before unpacking, because g_variant_get() requires a format that
// fits the value. An id that is not in the map, such as that of a panel destroyed while its signal
// was on the way, is ignored.
void GnomeShieldScreens::signal(const std::string& name, GVariant* parameters) {
    if (name == "Started") {
        shellChanged();
        return;
    }
    if (name == "MonitorsChanged") {
        knownMonitors.reset();
        if (onScreensChange) onScreensChange();
        return;
    }
    guint32 id = 0;
    guint32 index = 0;
    if (name == "PanelPressed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, &index);
        if (auto panel = panels.find(id); panel != panels.end()) panel->second->pressed(index);
    } else if (name == "PanelEscape" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) {
        g_variant_get(parameters, "(u)", &id);
        if (auto panel = panels.find(id); panel != panels.end()) panel->second->escaped();
    }
}

// Runs when the owner changes and again on the extension's "Started". When the Shell has gone,
// only the kept monitors are dropped, and the panels stay marked as shown until a new one comes.
void GnomeShieldScreens::shellChanged() {
    knownMonitors.reset();
    if (bus->shellOwner().empty()) return;
    const auto copy = panels;
    for (auto& [id, panel] : copy) panel->showAgain();
    if (onScreensChange) onScreensChange();
}

}  // namespace norvane
