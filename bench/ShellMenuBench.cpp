// Page menus at their worst — 10,000 entries, or one entry 1,000 submenus
// deep — put into the main menu by the Window plugin, then replaced by an empty
// set. Measured against a plain in-memory menu (the plugin's own cost) and
// against the real GTK window, whose menu bar builds a widget per entry of a
// page menu when that menu is first opened. Setting menus must stay well under
// a second: the user must not see the window freeze. Needs a display (run under tests/e2e/run-under-x.sh).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "app/shell/WindowChrome.h"
#include "tests/e2e/E2EApp.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakeMainMenu.h"

namespace {

using namespace norvane;

Json wideMenus(int entries) {
    Json items = Json::array();
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        items.push_back(Json{{"title", "Entry " + n}, {"action", "entry:" + n}, {"checked", i % 2 == 0}});
    }
    return Json{{"menus", Json::array({Json{{"title", "Wide"}, {"items", std::move(items)}}})}};
}

Json deepMenus(int depth) {
    Json entry = {{"title", "Bottom"}, {"action", "bottom"}};
    for (int level = 0; level < depth; ++level)
        entry = Json{{"kind", "submenu"}, {"title", "Level"}, {"items", Json::array({std::move(entry)})}};
    return Json{{"menus", Json::array({Json{{"title", "Deep"}, {"items", Json::array({std::move(entry)})}}})}};
}

void call(WindowChrome& chrome, const char* method, const Json& options) {
    chrome.handle(method, options, Completion([](Completion::Answer) {}));
}

void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void setMenusInMemory(benchmark::State& state, const Json& menus) {
    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    Bridge bridge{loop, log};
    FakeMainMenu menu;
    auto chrome = std::make_shared<WindowChrome>(bridge);
    chrome->attach([] { return static_cast<MainWindow*>(nullptr); }, menu);
    for (auto _ : state) {
        call(*chrome, "setMenus", menus);
        call(*chrome, "setMenus", Json::object());
    }
}

// The application's real window: GTK main menu, header bar and menu bar.
E2EApp& application() {
    static E2EApp* app = [] {
        auto* made = new E2EApp("/nonexistent");
        made->launch();
        drainMainContext();
        return made;
    }();
    return *app;
}

void setMenusInGtk(benchmark::State& state, const Json& menus) {
    WindowChrome& chrome = *application().delegate().chrome();
    call(chrome, "setChrome", Json{{"focused", false}});
    for (auto _ : state) {
        call(chrome, "setMenus", menus);
        drainMainContext();  // the menu bar builds its widgets
        call(chrome, "setChrome", Json{{"focused", true}});  // validates every entry again
        call(chrome, "setMenus", Json::object());
        drainMainContext();
    }
}

GtkWidget* findMenuBar(GtkWidget* root) {
    if (GTK_IS_MENU_BAR(root)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GtkWidget* found = nullptr;
    gtk_container_forall(GTK_CONTAINER(root), [](GtkWidget* child, gpointer data) {
        auto** result = static_cast<GtkWidget**>(data);
        if (!*result) *result = findMenuBar(child);
    }, &found);
    return found;
}

// Page menus are filled when first opened: this is what the user waits for
// when opening a menu of 10,000 entries.
void BM_OpenWideMenuInGtk(benchmark::State& state) {
    WindowChrome& chrome = *application().delegate().chrome();
    auto* window = dynamic_cast<GtkMainWindow*>(application().delegate().window());
    GtkWidget* menuBar = findMenuBar(GTK_WIDGET(window->gtkWindow()));
    const Json menus = wideMenus(10'000);
    for (auto _ : state) {
        state.PauseTiming();
        call(chrome, "setMenus", menus);
        drainMainContext();
        GList* items = gtk_container_get_children(GTK_CONTAINER(menuBar));
        GtkWidget* wide = gtk_menu_item_get_submenu(GTK_MENU_ITEM(g_list_nth_data(items, 4)));
        g_list_free(items);
        state.ResumeTiming();
        gtk_widget_show(wide);
        drainMainContext();
        state.PauseTiming();
        gtk_widget_hide(wide);
        call(chrome, "setMenus", Json::object());
        drainMainContext();
        state.ResumeTiming();
    }
}

void BM_WideMenuInMemory(benchmark::State& state) { setMenusInMemory(state, wideMenus(10'000)); }
void BM_DeepMenuInMemory(benchmark::State& state) { setMenusInMemory(state, deepMenus(1'000)); }
void BM_WideMenuInGtk(benchmark::State& state) { setMenusInGtk(state, wideMenus(10'000)); }
void BM_DeepMenuInGtk(benchmark::State& state) { setMenusInGtk(state, deepMenus(1'000)); }

BENCHMARK(BM_WideMenuInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepMenuInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideMenuInGtk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DeepMenuInGtk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenWideMenuInGtk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
