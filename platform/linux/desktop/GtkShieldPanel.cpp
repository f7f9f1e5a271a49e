/*
 * Builds one top-level window holding a centred box, and refills that box whenever the content
 * changes. Light or dark is settled once in the constructor and recorded as a CSS class, which
 * selects the matching half of the style sheet loaded for the screen. Showing, hiding and
 * destroying the window each notify the placement in a fixed order around the GTK call. Escape and
 * button presses arrive as GTK signals and are passed on through the panel's callbacks.
 */
#include "platform/linux/desktop/GtkShieldPanel.h"

#include <gdk/gdkkeysyms.h>

#include <cstdio>

namespace norvane {
namespace {

std::string css(Rgb colour) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", colour.red, colour.green, colour.blue);
    return text;
}

MainWindow::Colour colour(Rgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }

// Heading and buttons, for one appearance. The rounded heavy system face the
// shield is drawn for exists on few Linux desktops: the list falls back to the
// nearest rounded faces, then to the desktop's sans-serif.
std::string appearanceSheet(const char* appearance, const ShieldPalette& palette, bool dark) {
    const auto pick = [dark](const AppearanceColour& c) { return css(dark ? c.dark : c.light); };
    // The trailing space makes each rule a descendant selector, as in "window.norvane-shield.dark
    // .heading". The sheet applies to the whole screen, so without this scope it would restyle the
    // application's other windows.
    const std::string scope = std::string("window.norvane-shield.") + appearance + " ";
    return scope + ".heading { color: " + pick(palette.text) +
           "; font-family: \"SF Pro Rounded\", \"Nunito\", \"Quicksand\", \"Varela Round\", \"Comfortaa\", "
           "\"M PLUS Rounded 1c\", \"Ubuntu\", \"Cantarell\", sans-serif; font-size: 34px; font-weight: 900; }\n" +
           scope + "button { min-height: 44px; padding: 0 22px; border-radius: 12px; border: none; box-shadow: none; "
           "background-image: none; text-shadow: none; font-size: 15px; font-weight: 600; background-color: " +
           pick(palette.secondaryFill) + "; color: " + pick(palette.text) + "; }\n" +
           scope + "button label { color: " + pick(palette.text) + "; }\n" +
           scope + "button.primary { background-color: " + pick(palette.accentFill) + "; }\n" +
           scope + "button.primary label { color: " + pick(palette.accentText) + "; }\n";
}

}  // namespace

std::string GtkShieldPanel::styleSheet(const ShieldPalette& palette) {
    return appearanceSheet("light", palette, false) + appearanceSheet("dark", palette, true);
}

GtkShieldPanel::GtkShieldPanel(GdkMonitor* monitor, const ShieldPalette& palette, const ShieldContent& content,
                               std::unique_ptr<ShieldPlacement> placement)
    : window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      monitor(GDK_MONITOR(g_object_ref(monitor))),
      placement(std::move(placement)) {
    // GTK holds its own reference to a top-level window until it is destroyed; this second one
    // keeps the pointer valid until the destructor's unref.
    g_object_ref_sink(window);
    gtk_window_set_title(window, "Norvane shield");
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    background = std::make_unique<GtkWindowBackground>(window, colour(palette.background.light),
                                                       colour(palette.background.dark));
    auto* context = gtk_widget_get_style_context(GTK_WIDGET(window));
    gtk_style_context_add_class(context, "norvane-shield");
    // Chosen once; setContent() does not look at the appearance again.
    gtk_style_context_add_class(context, background->isDark() ? "dark" : "light");
    g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);  // only the shield ends it

    layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 28);
    gtk_widget_set_halign(layout, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(layout, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(layout, 40);
    gtk_widget_set_margin_end(layout, 40);
    gtk_widget_set_margin_top(layout, 40);
    gtk_widget_set_margin_bottom(layout, 40);
    gtk_container_add(GTK_CONTAINER(window), layout);
    // The parameter of the same name was moved from in the initialiser list and is now null, so
    // the member must be named through this.
    this->placement->attach(window, monitor);
    setContent(content);
}

GtkShieldPanel::~GtkShieldPanel() {
    // The placement is told and released while the window still exists, because it may have to
    // disconnect handlers from it.
    placement->hidden();
    placement.reset();  // it may listen to the window and the monitor
    g_signal_handlers_disconnect_by_data(window, this);
    background.reset();
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
    g_object_unref(monitor);  // kept: it may be unplugged while the panel waits to be released
}

void GtkShieldPanel::orderFront(bool makeKey) {
    // Focus hints go on before the window is mapped, since a window manager reads them as it
    // appears. afterShow() comes last because a placement may need the native window, which exists
    // only once shown.
    gtk_window_set_accept_focus(window, makeKey);
    gtk_window_set_focus_on_map(window, makeKey);
    placement->beforeShow(makeKey);
    gtk_widget_show_all(GTK_WIDGET(window));
    placement->afterShow();
}

void GtkShieldPanel::setContent(const ShieldContent& content) {
    // Destroying the button row takes its buttons and their signal connections along. Content with
    // neither heading nor buttons leaves just the background.
    gtk_container_foreach(GTK_CONTAINER(layout), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
                          nullptr);
    GtkWidget* firstPrimary = nullptr;
    if (content.heading) {
        GtkWidget* heading = gtk_label_new(content.heading->c_str());
        gtk_label_set_justify(GTK_LABEL(heading), GTK_JUSTIFY_CENTER);
        gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(heading), "heading");
        gtk_box_pack_start(GTK_BOX(layout), heading, FALSE, FALSE, 0);
    }
    if (!content.buttons.empty()) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
        for (size_t i = 0; i < content.buttons.size(); ++i) {
            const auto& button = content.buttons[i];
            GtkWidget* widget = gtk_button_new_with_label(button.label.c_str());
            gtk_button_set_relief(GTK_BUTTON(widget), GTK_RELIEF_NONE);
            gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
            if (button.primary) gtk_style_context_add_class(gtk_widget_get_style_context(widget), "primary");
            // The position in content.buttons travels in the pointer itself, with nothing to free.
            // Index 0 is stored as a null pointer and reads back as 0.
            g_object_set_data(G_OBJECT(widget), "norvane-index", GSIZE_TO_POINTER(i));
            g_signal_connect(widget, "clicked", G_CALLBACK(clicked), this);
            gtk_box_pack_start(GTK_BOX(row), widget, FALSE, FALSE, 0);
            if (button.primary && !firstPrimary) firstPrimary = widget;
        }
        gtk_box_pack_start(GTK_BOX(layout), row, FALSE, FALSE, 0);
    }
    // New widgets start hidden. Only the box is shown here, so filling a panel does not bring up
    // its window before orderFront().
    gtk_widget_show_all(layout);
    // The old focused button may just have been destroyed. With several primary buttons the first
    // gets the keyboard.
    if (firstPrimary) gtk_widget_grab_focus(firstPrimary);
}

void GtkShieldPanel::orderOut() {
    // Told before the window goes, so that X11Placement does not take the loss of focus for
    // another window's doing and raise the panel again.
    placement->hidden();
    gtk_widget_hide(GTK_WIDGET(window));
}

gboolean GtkShieldPanel::keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkShieldPanel*>(data);
    // Other keys go on to GTK, which needs them to move between the buttons and press them. Escape
    // stops here even without an action set.
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    if (self->onEscape) {
        auto run = self->onEscape;  // a copy: the action may drop this panel
        run();
    }
    return TRUE;
}

void GtkShieldPanel::clicked(GtkButton* button, gpointer data) {
    auto* self = static_cast<GtkShieldPanel*>(data);
    // Read before the action runs, because the button may be gone afterwards; nothing after the
    // call touches the panel.
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "norvane-index"));
    if (self->onPress) {
        auto press = self->onPress;  // a copy: the action may drop this panel
        press(index);
    }
}

}  // namespace norvane
