/*
 * Shows a modal dialog over the main window for ticking applications and listing websites. The
 * PickerSheetView decides what is shown: widget signals pass the user's input to it, and showTab,
 * filterApps and refresh then read its answers back into the widgets. The application rows are
 * built once and merely hidden by the search, while the website rows are rebuilt when their list
 * changes. However the dialog ends, the view hears one answer, done or cancel, and the owner of
 * the Sheet then destroys it. Row icons are loaded from an idle callback that has to be cancelled
 * before the rows or the sheet go away.
 */
#include "platform/linux/shell/GtkPickerSheets.h"

#include <gdk/gdkkeysyms.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/linux/system/GObjectPtr.h"
#include "platform/linux/shell/GtkMainWindow.h"

namespace norvane {
namespace {

// Start and end follow the text direction, so they swap sides in right-to-left languages.
void margins(GtkWidget* widget, int start, int end, int top, int bottom) {
    gtk_widget_set_margin_start(widget, start);
    gtk_widget_set_margin_end(widget, end);
    gtk_widget_set_margin_top(widget, top);
    gtk_widget_set_margin_bottom(widget, bottom);
}

GtkWidget* secondaryLabel(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    return label;
}

// Destroying a child also takes it out of its container, so the list is empty afterwards.
void clear(GtkWidget* container) {
    gtk_container_foreach(GTK_CONTAINER(container), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
                          nullptr);
}

// Shows the icon of a desktop entry (the row's path), or a generic one.
void setIcon(GtkWidget* image, const std::string& path) {
    // Null when the file is missing or is not a usable desktop entry; the generic icon then stands
    // in.
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
    // The icon belongs to `info`, which has to live until the image has been set.
    GIcon* icon = info ? g_app_info_get_icon(G_APP_INFO(info.get())) : nullptr;
    if (icon) gtk_image_set_from_gicon(GTK_IMAGE(image), icon, GTK_ICON_SIZE_MENU);
    else gtk_image_set_from_icon_name(GTK_IMAGE(image), "application-x-executable", GTK_ICON_SIZE_MENU);
    // A fixed pixel size overrides the named menu size, so themed and generic icons come out
    // equally large.
    gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
}

// The rows' icons, filled in a few per turn once the dialog is up: reading
// every desktop entry again before showing it would keep a long list waiting.
// The loading may meet a dialog that is gone (its main window closed, the
// sheet ended): each image is held weakly and skipped once it is being
// destroyed, and cancelling stops the loading for good.
class RowIcons {
public:
    RowIcons() = default;
    // The idle callback holds a raw pointer to this object, so it must not outlive it.
    ~RowIcons() { cancel(); }
    RowIcons(const RowIcons&) = delete;
    RowIcons& operator=(const RowIcons&) = delete;

    // The row is allocated before its weak reference is set up, since GLib remembers the address
    // of the reference itself.
    void add(GtkWidget* image, std::string path) {
        auto row = std::make_unique<Row>();
        g_weak_ref_init(&row->image, image);
        row->path = std::move(path);
        rows.push_back(std::move(row));
    }
    void start() {
        // Does nothing while a callback is already pending, when no rows are left, or after
        // cancel().
        if (source || next >= rows.size() || g_cancellable_is_cancelled(cancellable.get())) return;
        source = g_idle_add(+[](gpointer self) -> gboolean {
            return static_cast<RowIcons*>(self)->loadSome() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        }, this);
    }
    // May be called more than once: a second call finds no callback and no rows. There is no way
    // back, because the cancellable stays cancelled and start() checks it.
    void cancel() {
        g_cancellable_cancel(cancellable.get());
        // The callback goes first, so no later turn can find the rows gone.
        if (source) g_source_remove(source);
        source = 0;
        // GLib keeps track of weak references by address, so each is cleared before its memory is
        // freed.
        for (auto& row : rows) g_weak_ref_clear(&row->image);
        rows.clear();
    }

    // With 100 rows the callback runs three times, for 40, 40 and 20 icons, and the main loop can
    // handle input in between.
    static constexpr size_t perTurn = 40;

private:
    struct Row {
        GWeakRef image;
        std::string path;
    };

    // Answers whether icons are left for a later turn.
    bool loadSome() {
        const size_t end = std::min(next + perTurn, rows.size());
        for (; next < end && !g_cancellable_is_cancelled(cancellable.get()); ++next) {
            // Yields a strong reference, or null once the image is gone, so the image cannot
            // vanish while its icon is being set.
            GObjectPtr<GtkWidget> image(GTK_WIDGET(g_weak_ref_get(&rows[next]->image)));
            if (image && !gtk_widget_in_destruction(image.get())) setIcon(image.get(), rows[next]->path);
        }
        if (next < rows.size() && !g_cancellable_is_cancelled(cancellable.get())) return true;
        // Returning false makes GLib remove the callback, so the id is forgotten here; otherwise
        // cancel() would try to remove it a second time.
        source = 0;
        return false;
    }

    std::vector<std::unique_ptr<Row>> rows;  // a GWeakRef stays where it was made
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    // Carries the position from one turn to the next.
    size_t next = 0;
    // Id of the pending idle callback, 0 when there is none.
    guint source = 0;
};

// One open picker dialog. It refers to the view without owning it, so the view has to outlive the
// sheet. Which page widgets exist depends on the view's content: the pointers of a page that was
// not built stay null, and the shared methods test them.
class GtkPickerSheet final : public Sheet {
public:
    // Builds the widgets from the outside in, then shows them, and only then lets the view send
    // changes and the icons load.
    GtkPickerSheet(GtkWindow* parent, PickerSheetView& view) : view(view) {
        dialog = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        // Takes a reference of the sheet's own, so `dialog` remains a valid object even after GTK
        // has destroyed the window.
        g_object_ref_sink(dialog);
        gtk_window_set_title(dialog, view.title().c_str());
        gtk_window_set_transient_for(dialog, parent);
        gtk_window_set_modal(dialog, TRUE);
        // The main window can thus take the dialog down while the sheet still exists; the
        // "destroy" handler below deals with that.
        gtk_window_set_destroy_with_parent(dialog, TRUE);
        gtk_window_set_type_hint(dialog, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_position(dialog, GTK_WIN_POS_CENTER_ON_PARENT);
        gtk_window_set_default_size(dialog, PickerSheets::width, PickerSheets::height);
        g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             static_cast<GtkPickerSheet*>(self)->answer(false);
                             return TRUE;  // the sheet's owner ends it
                         }), this);
        // Reached when something other than the sheet destroys the dialog, as the destructor
        // disconnects this handler first. It counts as a cancel unless an answer was already
        // given.
        g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* sheet = static_cast<GtkPickerSheet*>(self);
                             sheet->destroyed = true;
                             sheet->icons.cancel();  // its rows go with it
                             sheet->answer(false);
                         }), this);
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(keyPressed), this);

        GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(column, 340, 420);
        gtk_container_add(GTK_CONTAINER(dialog), column);

        GtkWidget* title = gtk_label_new(nullptr);
        // Escaped, so a title such as "A & B" is shown as written and does not break the markup.
        GCharPtr markup(g_markup_printf_escaped("<b>%s</b>", view.title().c_str()));
        gtk_label_set_markup(GTK_LABEL(title), markup.get());
        margins(title, 0, 0, 14, 8);
        gtk_box_pack_start(GTK_BOX(column), title, FALSE, FALSE, 0);

        // A switch makes sense just when there are two pages to choose from.
        if (view.content() == PickerSheetView::Page::both) addSwitch(column);
        // Has to exist before the page builders below, which add themselves to it.
        pages = gtk_stack_new();
        gtk_box_pack_start(GTK_BOX(column), pages, TRUE, TRUE, 0);
        // Each page is left out only when the other one is asked for alone, so "both" passes both
        // tests.
        if (view.content() != PickerSheetView::Page::sites) addAppsPage();
        if (view.content() != PickerSheetView::Page::apps) addSitesPage();
        addBottomBar(column);

        // Must come before showTab(), because a GtkStack switches only to a child that is itself
        // visible. The notice row opts out of this call and is left to refresh().
        gtk_widget_show_all(GTK_WIDGET(dialog));
        showTab();
        refresh();
        // Set once the widgets exist, since refresh() writes to them straight away.
        view.onNoticeChange = [this] { refresh(); };
        gtk_window_present(dialog);
        icons.start();
    }

    // The order matters: the view loses its callback into this object, the icon loading stops, and
    // the signals are disconnected before the dialog is destroyed, so tearing it down does not
    // reach the "destroy" handler and report a cancel.
    ~GtkPickerSheet() override {
        view.onNoticeChange = nullptr;
        icons.cancel();
        g_signal_handlers_disconnect_by_data(dialog, this);
        // Skipped when GTK has already destroyed the window; the sheet's own reference is dropped
        // in either case.
        if (!destroyed) gtk_widget_destroy(GTK_WIDGET(dialog));
        g_object_unref(dialog);
    }

    GtkWindow* window() const { return dialog; }

private:
    // Passes on the first answer and ignores the rest, so a click on Done followed by the window's
    // destruction reports done alone. The flag is set before the view is called, and nothing of
    // the sheet is touched afterwards, so the view's reaction may lead back here or end the sheet.
    void answer(bool done) {
        if (answered) return;
        answered = true;
        if (done) view.done();
        else view.cancel();
    }

    void addSwitch(GtkWidget* column) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(row), "linked");
        gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
        margins(row, 14, 14, 0, 8);
        appsTab = gtk_radio_button_new_with_label(nullptr, "Apps");
        // Joining the first button's group makes the two exclusive.
        sitesTab = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(appsTab), "Websites");
        for (GtkWidget* tab : {appsTab, sitesTab}) {
            gtk_toggle_button_set_mode(GTK_TOGGLE_BUTTON(tab), FALSE);  // drawn as a segmented control
            gtk_box_pack_start(GTK_BOX(row), tab, TRUE, TRUE, 0);
            g_signal_connect(tab, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer self) {
                                 auto* sheet = static_cast<GtkPickerSheet*>(self);
                                 // A switch fires "toggled" twice, for the button turned off and
                                 // for the one turned on; only the latter acts.
                                 if (!gtk_toggle_button_get_active(button)) return;
                                 // The view learns of the new tab first, because showTab() reads
                                 // it back from there.
                                 sheet->view.setTab(GTK_WIDGET(button) == sheet->appsTab ? PickerSheetView::Page::apps
                                                                                         : PickerSheetView::Page::sites);
                                 sheet->showTab();
                             }), this);
        }
        gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    }

    void addAppsPage() {
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        search = gtk_search_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(search), "Search");
        // Enter in the search field presses the default button, which addBottomBar() sets to Done.
        gtk_entry_set_activates_default(GTK_ENTRY(search), TRUE);
        margins(search, 14, 14, 0, 8);
        g_signal_connect(search, "changed", G_CALLBACK(+[](GtkEditable* entry, gpointer self) {
                             auto* sheet = static_cast<GtkPickerSheet*>(self);
                             // The view applies the query, and filterApps() then asks it which
                             // applications remain.
                             sheet->view.setQuery(gtk_entry_get_text(GTK_ENTRY(entry)));
                             sheet->filterApps();
                         }), this);
        gtk_box_pack_start(GTK_BOX(page), search, FALSE, FALSE, 0);

        appList = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(appList), GTK_SELECTION_NONE);
        // Every installed application gets its row once; the search filters them.
        for (const auto& app : view.shownApps()) {
            GtkWidget* box = gtk_check_button_new();
            GtkWidget* label = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            GtkWidget* icon = gtk_image_new();
            gtk_image_set_pixel_size(GTK_IMAGE(icon), 20);
            // Reserves the icon's space while the image is still empty, so the names do not shift
            // when icons arrive later.
            gtk_widget_set_size_request(icon, 20, 20);
            icons.add(icon, app.path);
            gtk_box_pack_start(GTK_BOX(label), icon, FALSE, FALSE, 0);
            GtkWidget* name = gtk_label_new(app.name.c_str());
            gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_END);
            gtk_label_set_single_line_mode(GTK_LABEL(name), TRUE);
            gtk_box_pack_start(GTK_BOX(label), name, FALSE, FALSE, 0);
            gtk_container_add(GTK_CONTAINER(box), label);
            // Set before the handler is connected, so showing the existing ticks does not report
            // them to the view as changes.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), view.isTicked(app.id));
            // The button owns a copy of the id, freed along with it, so the handler does not
            // depend on the `app` of this loop.
            g_object_set_data_full(G_OBJECT(box), "norvane-id", g_strdup(app.id.c_str()), g_free);
            g_signal_connect(box, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer self) {
                                 auto* sheet = static_cast<GtkPickerSheet*>(self);
                                 const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "norvane-id"));
                                 sheet->view.setTicked(id, gtk_toggle_button_get_active(button));
                                 sheet->refresh();
                             }), this);
            margins(box, 14, 14, 2, 2);
            gtk_list_box_insert(GTK_LIST_BOX(appList), box, -1);
            // The list box wraps the button in a row of its own. That row is what gets remembered,
            // since hiding the button alone would leave an empty row behind.
            appRows.emplace(app.id, gtk_widget_get_parent(box));
        }
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        // No sideways scrolling; long names are cut with an ellipsis instead.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(scroller), appList);
        gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);
        // showTab() finds the page by this name, so the two must match.
        gtk_stack_add_named(GTK_STACK(pages), page, "apps");
    }

    void addSitesPage() {
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        {
            // Made in every case: the notice comes and goes with the filter.
            GtkWidget* row = noticeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            // Keeps the dialog's show-all call from revealing the row when there is no notice.
            // That call then skips the children too, which is why they are shown one by one below.
            gtk_widget_set_no_show_all(row, TRUE);
            margins(row, 14, 14, 0, 8);
            noticeText = secondaryLabel(view.noticeText());
            gtk_box_pack_start(GTK_BOX(row), noticeText, FALSE, FALSE, 0);
            noticeButton = gtk_button_new_with_label(view.noticeButton().c_str());
            g_signal_connect(noticeButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                                 auto* sheet = static_cast<GtkPickerSheet*>(self);
                                 sheet->view.pressNotice();
                                 // Pressing may change the notice, so its text, button and
                                 // visibility are read again.
                                 sheet->refresh();
                             }), this);
            gtk_box_pack_end(GTK_BOX(row), noticeButton, FALSE, FALSE, 0);
            gtk_widget_show(noticeText);
            gtk_widget_show(noticeButton);
            gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
        }
        GtkWidget* entryRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        margins(entryRow, 14, 14, 0, 8);
        siteEntry = gtk_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(siteEntry), "youtube.com");
        g_signal_connect(siteEntry, "changed", G_CALLBACK(+[](GtkEditable* entry, gpointer self) {
                             auto* sheet = static_cast<GtkPickerSheet*>(self);
                             // Set while addSite() writes to the field itself; that text came from
                             // the view and is not sent back to it.
                             if (sheet->settingEntry) return;
                             sheet->view.setNewSite(gtk_entry_get_text(GTK_ENTRY(entry)));
                             sheet->refresh();
                         }), this);
        // Enter here adds the site and leaves the dialog open, unlike Enter in the application
        // search.
        g_signal_connect(siteEntry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer self) {
                             static_cast<GtkPickerSheet*>(self)->addSite();
                         }), this);
        gtk_box_pack_start(GTK_BOX(entryRow), siteEntry, TRUE, TRUE, 0);
        addButton = gtk_button_new_with_label("Add");
        g_signal_connect(addButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             static_cast<GtkPickerSheet*>(self)->addSite();
                         }), this);
        gtk_box_pack_start(GTK_BOX(entryRow), addButton, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(page), entryRow, FALSE, FALSE, 0);

        siteList = gtk_list_box_new();
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(siteList), GTK_SELECTION_NONE);
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(scroller), siteList);
        gtk_box_pack_start(GTK_BOX(page), scroller, TRUE, TRUE, 0);
        gtk_stack_add_named(GTK_STACK(pages), page, "sites");
    }

    // Packed from the end, so Done sits outermost with Cancel beside it. The summary starts empty
    // and gets its text from the first refresh().
    void addBottomBar(GtkWidget* column) {
        GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        margins(bar, 14, 14, 14, 14);
        summary = secondaryLabel("");
        gtk_box_pack_start(GTK_BOX(bar), summary, FALSE, FALSE, 0);
        GtkWidget* done = gtk_button_new_with_label("Done");
        GtkWidget* cancel = gtk_button_new_with_label("Cancel");
        gtk_box_pack_end(GTK_BOX(bar), done, FALSE, FALSE, 0);
        gtk_box_pack_end(GTK_BOX(bar), cancel, FALSE, FALSE, 0);
        // GTK requires this flag before a widget can become the window's default.
        gtk_widget_set_can_default(done, TRUE);
        gtk_style_context_add_class(gtk_widget_get_style_context(done), "suggested-action");
        gtk_window_set_default(dialog, done);
        g_signal_connect(done, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             static_cast<GtkPickerSheet*>(self)->answer(true);
                         }), this);
        g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                             static_cast<GtkPickerSheet*>(self)->answer(false);
                         }), this);
        gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
    }

    // The dialog is a plain window without built-in Escape handling. This handler runs before the
    // window passes the key to the focused widget, so Escape cancels even while a text field is
    // being edited. Other keys go on as usual.
    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkPickerSheet*>(data);
        if (event->keyval == GDK_KEY_Escape) {
            self->answer(false);
            return TRUE;
        }
        return FALSE;
    }

    // Shows the page the view names and puts the cursor in its text field, ready for typing. The
    // null tests cover a sheet built with a single page.
    void showTab() {
        const bool apps = view.tab() == PickerSheetView::Page::apps;
        gtk_stack_set_visible_child_name(GTK_STACK(pages), apps ? "apps" : "sites");
        if (apps && search) gtk_widget_grab_focus(search);
        else if (!apps && siteEntry) gtk_widget_grab_focus(siteEntry);
    }

    // Changes visibility alone, so a ticked application keeps its tick while the search hides it.
    // The ids are gathered in a set first, which spares a walk through the shown list for each
    // row.
    void filterApps() {
        std::set<std::string> shown;
        for (const auto& row : view.shownApps()) shown.insert(row.id);
        for (const auto& [id, row] : appRows) gtk_widget_set_visible(row, shown.contains(id));
    }

    // The view already has the text from the "changed" handler. Afterwards the field takes
    // whatever the view now holds as the new site, with `settingEntry` keeping that write from
    // coming back as user input.
    void addSite() {
        view.addSite();
        settingEntry = true;
        gtk_entry_set_text(GTK_ENTRY(siteEntry), view.newSite().c_str());
        settingEntry = false;
        refresh();
    }

    // Brings the widgets in line with the view and can be called at any time after construction.
    // The summary is on every sheet; the rest is skipped when the websites page was not built.
    void refresh() {
        gtk_label_set_text(GTK_LABEL(summary), view.summary().c_str());
        if (noticeText) {
            gtk_widget_set_visible(noticeRow, view.showsNotice());
            gtk_label_set_text(GTK_LABEL(noticeText), view.noticeText().c_str());
            gtk_button_set_label(GTK_BUTTON(noticeButton), view.noticeButton().c_str());
        }
        if (!siteList) return;
        gtk_widget_set_sensitive(addButton, view.canAddSite());
        // Typing in the site field calls this on each change, so the rows are rebuilt only when
        // the list really differs.
        if (view.sites() == listedSites) return;
        listedSites = view.sites();
        clear(siteList);
        for (const auto& site : listedSites) {
            GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
            margins(row, 14, 14, 2, 2);
            GtkWidget* label = gtk_label_new(site.c_str());
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
            GtkWidget* remove = gtk_button_new_from_icon_name("list-remove-symbolic", GTK_ICON_SIZE_BUTTON);
            gtk_button_set_relief(GTK_BUTTON(remove), GTK_RELIEF_NONE);
            // The button shows just an icon, so screen readers and the tooltip need words naming
            // the site it removes.
            const auto accessible = "Remove " + site;
            atk_object_set_name(gtk_widget_get_accessible(remove), accessible.c_str());
            gtk_widget_set_tooltip_text(remove, accessible.c_str());
            // Each button carries its own copy of the site, which stays with it when the list
            // changes.
            g_object_set_data_full(G_OBJECT(remove), "norvane-site", g_strdup(site.c_str()), g_free);
            g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
                                 auto* sheet = static_cast<GtkPickerSheet*>(self);
                                 // Copied: the row and its data go with the refresh.
                                 const std::string site =
                                     static_cast<const char*>(g_object_get_data(G_OBJECT(button), "norvane-site"));
                                 sheet->view.removeSite(site);
                                 sheet->refresh();
                             }), this);
            gtk_box_pack_end(GTK_BOX(row), remove, FALSE, FALSE, 0);
            gtk_list_box_insert(GTK_LIST_BOX(siteList), row, -1);
        }
        // Widgets start out hidden in GTK 3, so newly built rows need this even though the dialog
        // is already on screen.
        gtk_widget_show_all(siteList);
    }

    PickerSheetView& view;
    GtkWindow* dialog = nullptr;
    GtkWidget* pages = nullptr;
    GtkWidget* appsTab = nullptr;
    GtkWidget* sitesTab = nullptr;
    GtkWidget* search = nullptr;
    GtkWidget* appList = nullptr;
    // Maps application ids to list rows. The rows belong to the list box and are borrowed here;
    // the set of them does not change after construction.
    std::map<std::string, GtkWidget*> appRows;
    RowIcons icons;
    GtkWidget* noticeRow = nullptr;
    GtkWidget* noticeText = nullptr;
    GtkWidget* noticeButton = nullptr;
    GtkWidget* siteEntry = nullptr;
    GtkWidget* addButton = nullptr;
    GtkWidget* siteList = nullptr;
    GtkWidget* summary = nullptr;
    std::vector<std::string> listedSites{"\x01"};  // never a real list: the first refresh draws
    bool settingEntry = false;
    bool answered = false;
    // Tells the destructor that the window is already gone, though the object is still held by the
    // sheet's reference.
    bool destroyed = false;
};

}  // namespace

// Gives null when the window is not the GTK one, so callers have to check. Otherwise the dialog is
// on screen on return and stays until the returned sheet is destroyed or the main window goes.
std::unique_ptr<Sheet> GtkPickerSheets::begin(MainWindow& window, PickerSheetView& view) {
    auto* gtkWindow = dynamic_cast<GtkMainWindow*>(&window);
    if (!gtkWindow) return nullptr;
    return std::make_unique<GtkPickerSheet>(gtkWindow->gtkWindow(), view);
}

}  // namespace norvane
