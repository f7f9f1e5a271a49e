// The GTK picker dialog on the real display: its rows' icons, which load
// after the dialog is up, stop with the dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/shell/GtkMainWindow.h"
#include "platform/linux/shell/GtkPickerSheets.h"
#include "tests/e2e/E2EApp.h"
#include "tests/e2e/blocking/DesktopHarness.h"

namespace norvane::e2e {
namespace {

namespace fs = std::filesystem;

// A view with many application rows whose entries have icons.
class ManyRows final : public PickerSheetView {
public:
    explicit ManyRows(std::vector<Row> rows) : rows(std::move(rows)) {}
    std::string title() const override { return "Many rows"; }
    Page content() const override { return Page::apps; }
    Page tab() const override { return Page::apps; }
    void setTab(Page) override {}
    const std::string& query() const override { return empty; }
    void setQuery(std::string) override {}
    std::vector<Row> shownApps() const override { return rows; }
    bool isTicked(const std::string&) const override { return false; }
    void setTicked(const std::string&, bool) override {}
    bool showsNotice() const override { return false; }
    std::string noticeText() const override { return {}; }
    std::string noticeButton() const override { return {}; }
    void pressNotice() override {}
    const std::string& newSite() const override { return empty; }
    void setNewSite(std::string) override {}
    bool canAddSite() const override { return false; }
    void addSite() override {}
    const std::vector<std::string>& sites() const override { return noSites; }
    void removeSite(const std::string&) override {}
    std::string summary() const override { return "None"; }
    void done() override { ++answers; }
    void cancel() override { ++answers; }

    int answers = 0;

private:
    std::vector<Row> rows;
    std::string empty;
    std::vector<std::string> noSites;
};

std::vector<GtkImage*> images(GtkWidget* root) {
    std::vector<GtkImage*> out;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* widget) {
        if (GTK_IS_IMAGE(widget)) out.push_back(GTK_IMAGE(widget));
        if (!GTK_IS_CONTAINER(widget)) return;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* it = children; it; it = it->next) walk(GTK_WIDGET(it->data));
        g_list_free(children);
    };
    walk(root);
    return out;
}

TEST(PickerSheetE2ETest, IconsStillLoadingStopWhenTheDialogGoes) {
    char pattern[] = "/tmp/norvane-rows-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::vector<PickerSheetView::Row> rows;
    for (int i = 0; i < 400; ++i) {
        const auto path = folder / ("org.example.App" + std::to_string(i) + ".desktop");
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=App " << i << "\nExec=app\nIcon=text-editor\n";
        rows.push_back({"org.example.App" + std::to_string(i), "App " + std::to_string(i), path.string()});
    }
    auto window = std::make_unique<GtkMainWindow>(sharedApplication(), gtk_label_new("main"), MainWindow::Spec{});
    window->present();
    ManyRows view(rows);
    GtkPickerSheets sheets;
    auto sheet = sheets.begin(*window, view);
    ASSERT_TRUE(sheet);
    GtkWidget* dialog = GTK_WIDGET(visibleWindow("Many rows"));
    ASSERT_TRUE(dialog);
    // Held here, so that an image the loading still reaches is seen, not freed.
    auto all = images(dialog);
    ASSERT_EQ(all.size(), rows.size());
    for (auto* image : all) g_object_ref(image);
    const auto loaded = [&] {
        return std::count_if(all.begin(), all.end(),
                             [](GtkImage* image) { return gtk_image_get_storage_type(image) != GTK_IMAGE_EMPTY; });
    };
    ASSERT_TRUE(waitFor([&] { return loaded() > 0; }, 10)) << "no icon loaded";
    const auto before = loaded();
    ASSERT_LT(before, static_cast<long>(rows.size())) << "all loaded at once: nothing to interrupt";

    // The dialog goes while icons are still loading (as when its main window
    // is closed); the sheet itself is ended only later by its owner.
    gtk_widget_destroy(dialog);
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(loaded(), before) << "icons went on loading into a dialog that is gone";
    EXPECT_EQ(view.answers, 1);

    sheet.reset();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    for (auto* image : all) g_object_unref(image);
    window.reset();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace norvane::e2e
