#pragma once
// The window's toolbar as buttons at the end of its GTK header bar.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Toolbar.h"

namespace norvane {

class GtkHeaderToolbar final : public Toolbar {
public:
    // Packs its own box at the end of `headerBar`, which outlives it.
    explicit GtkHeaderToolbar(GtkHeaderBar* headerBar);
    ~GtkHeaderToolbar() override;
    GtkHeaderToolbar(const GtkHeaderToolbar&) = delete;
    GtkHeaderToolbar& operator=(const GtkHeaderToolbar&) = delete;

    [[nodiscard]] std::vector<std::string> itemIdentifiers() const override;
    void insertItem(ToolbarItem item, size_t index) override;
    void removeItem(size_t index) override;
    void setItemTitle(size_t index, const std::string& title, const std::string& label) override;

    // The widget of the item at `index` (for tests of the real window).
    [[nodiscard]] GtkWidget* widget(size_t index) const;

private:
    struct Item;
    GtkWidget* box;
    std::vector<std::unique_ptr<Item>> items;
};

}  // namespace norvane
