/*
 * Keeps a row of buttons at the end of a GTK header bar. Each item pairs a widget with its
 * identifier and click callback, and the items vector and the box's children stay in the same
 * order, so one index addresses both. insertItem and removeItem change the two together, and the
 * destructor removes what is left so that no click handler outlives its item.
 */
#include "platform/linux/shell/GtkHeaderToolbar.h"

#include <map>

namespace norvane {

namespace {

// Named symbols of the system's icon set to the freedesktop icon names.
const char* iconName(const std::string& symbol) {
    static const std::map<std::string, const char*> names{{"gearshape", "emblem-system-symbolic"}};
    const auto it = names.find(symbol);
    // An unmapped symbol is returned as a pointer into the argument, valid only while that string
    // lives.
    return it == names.end() ? symbol.c_str() : it->second;
}

void setAccessibleName(GtkWidget* widget, const std::string& name) {
    if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name.c_str());
}

}  // namespace

// The click signal holds this object's address, so items are allocated one by one and do not move
// when the vector does.
struct GtkHeaderToolbar::Item {
    std::string identifier;
    GtkWidget* widget;
    std::function<void()> onActivate;
    gulong clickHandler = 0;
};

GtkHeaderToolbar::GtkHeaderToolbar(GtkHeaderBar* headerBar) : box(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6)) {
    gtk_header_bar_pack_end(headerBar, box);
    gtk_widget_show(box);
}

GtkHeaderToolbar::~GtkHeaderToolbar() {
    while (!items.empty()) removeItem(0);
}

std::vector<std::string> GtkHeaderToolbar::itemIdentifiers() const {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->identifier);
    return out;
}

// The index must not exceed the current item count; unlike in removeItem, it is not checked.
void GtkHeaderToolbar::insertItem(ToolbarItem description, size_t index) {
    auto item = std::make_unique<Item>();
    item->identifier = description.identifier;
    item->onActivate = std::move(description.onActivate);
    if (description.identifier == ToolbarItem::flexibleSpace) {
        // The header bar already keeps its end items at the far right; the
        // space needs no size of its own.
        item->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    } else {
        item->widget = description.symbol.empty() ? gtk_button_new_with_label(description.title.c_str())
                                                  : gtk_button_new_from_icon_name(iconName(description.symbol),
                                                                                  GTK_ICON_SIZE_BUTTON);
        gtk_widget_set_focus_on_click(item->widget, FALSE);
        gtk_widget_set_valign(item->widget, GTK_ALIGN_CENTER);
        if (!description.toolTip.empty()) gtk_widget_set_tooltip_text(item->widget, description.toolTip.c_str());
        // An icon button shows no text, so its spoken name comes from the icon's description.
        setAccessibleName(item->widget, description.symbol.empty() ? description.label
                                                                   : description.accessibilityDescription);
        using Clicked = void (*)(GtkButton*, gpointer);
        const Clicked onClicked = [](GtkButton*, gpointer data) {
            auto* self = static_cast<Item*>(data);
            if (self->onActivate) self->onActivate();
        };
        item->clickHandler = g_signal_connect(item->widget, "clicked", G_CALLBACK(onClicked), item.get());
    }
    gtk_widget_set_name(item->widget, description.identifier.c_str());
    gtk_box_pack_start(GTK_BOX(box), item->widget, FALSE, FALSE, 0);
    // Packing appends at the end, so the widget is then moved to its index. Inserting at 0 before
    // A and B first gives A, B, new and then new, A, B.
    gtk_box_reorder_child(GTK_BOX(box), item->widget, static_cast<gint>(index));
    gtk_widget_show(item->widget);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

void GtkHeaderToolbar::removeItem(size_t index) {
    if (index >= items.size()) return;
    auto& item = items[index];
    // Disconnected first, so that no click can reach the item about to be freed. A flexible space
    // has handler 0 and skips this.
    if (item->clickHandler) g_signal_handler_disconnect(item->widget, item->clickHandler);
    gtk_widget_destroy(item->widget);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}

void GtkHeaderToolbar::setItemTitle(size_t index, const std::string& title, const std::string& label) {
    // A flexible space is a plain box, not a button, and has no title to change.
    if (index >= items.size() || !GTK_IS_BUTTON(items[index]->widget)) return;
    gtk_button_set_label(GTK_BUTTON(items[index]->widget), title.c_str());
    setAccessibleName(items[index]->widget, label);
}

GtkWidget* GtkHeaderToolbar::widget(size_t index) const { return index < items.size() ? items[index]->widget : nullptr; }

}  // namespace norvane
