// The program entry: one GTK application ("com.wrenfield.app", single
// instance), one AppDelegate, the GLib main loop. A second launch of the
// program hands over to the running instance, which shows its window again;
// one in another session (another session bus) finds the instance lock held,
// says so and ends. "--background" (the login autostart entry) starts without
// a window; with nothing to do in the background the program then ends.
// Quitting, the end of the session and SIGTERM, SIGINT or SIGHUP all write
// what is still waiting to be saved before the process ends.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "app/blocking/ScreenTime.h"
#include "app/notifications/LocalNotificationCenter.h"
#include "app/notifications/Notifications.h"
#include "app/shell/AppDelegate.h"
#include "app/timer/MenuBarTimer.h"
#include "entry/norvane/InstanceLock.h"
#include "platform/linux/shell/AyatanaStatusBar.h"
#include "platform/linux/shell/BundlePaths.h"
#include "platform/linux/shell/GioContentTypes.h"
#include "platform/linux/system/GlibMainLoop.h"
#include "platform/linux/shell/GtkApplicationActivation.h"
#include "platform/linux/shell/GtkMainMenu.h"
#include "platform/linux/shell/GtkMainWindow.h"
#include "platform/linux/shell/GtkPickerSheets.h"
#include "platform/linux/desktop/DesktopBackEnd.h"
#include "platform/linux/system/JournalLogSink.h"
#include "platform/linux/system/JsonSettingsStore.h"
#include "platform/linux/notifications/FreedesktopNotificationServer.h"
#include "platform/linux/notifications/GtkNotificationServer.h"
#include "platform/linux/browser/NoBrowserScripting.h"
#include "platform/linux/browser/BrowserCompanions.h"
#include "platform/linux/system/SystemClock.h"
#include "platform/linux/system/SystemDayChanges.h"
#include "platform/linux/shell/WebKitWebView.h"
#include "platform/linux/shell/XdgApplicationFolders.h"
#include "platform/linux/shell/XdgAutostart.h"
#include "platform/linux/system/XdgFolders.h"
#include "platform/linux/webfilter/WebFilterBackEnd.h"

namespace {

constexpr const char* applicationId = "com.wrenfield.app";

// Which addresses may get here is the shell's LinkOpener's to decide.
std::optional<std::string> openWithDefaultHandler(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    std::string reason = error ? error->message : "no application opens it";
    g_clear_error(&error);
    return reason;
}

// Everything the application is made of. The GTK parts are made at start-up,
// once GTK is initialised, and only in the first instance.
struct Program {
    explicit Program(GtkApplication* application) : application(application) {}

    void startup() {
        // After GTK's own start-up, which would set a capitalised class.
        gdk_set_program_class(applicationId);
        // The icon of the windows and the About window: the theme's when
        // installed, else the bundle's own (the build tree).
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), (resources.parent_path() / "icons").c_str());
        gtk_window_set_default_icon_name(applicationId);
        // Before anything is read or written: the folders may be another
        // instance's.
        instanceLock.emplace(std::vector{norvane::JsonSettingsStore::defaultFile().parent_path(),
                                         norvane::notificationStateFile().parent_path(),
                                         norvane::webDataFolder().parent_path()},
                             log);
        if (!instanceLock->held()) return refuseSecondInstance();
        // Closing the last window does not end the application.
        g_application_hold(G_APPLICATION(application));
        settings.emplace(norvane::JsonSettingsStore::defaultFile(), log);
        companions.emplace(clock, log);
        windows.emplace(application);
        menu.emplace(application);
        notificationState.emplace(norvane::notificationStateFile(), log);
        // Where the desktop keeps notifications under our identifiers and
        // answers through the application's action (starting it if needed),
        // clicks survive a restart; elsewhere they reach only this run.
        if (norvane::GtkNotificationServer::isAvailable()) {
            gtkNotifications = std::make_unique<norvane::GtkNotificationServer>(applicationId);
            notificationServer = gtkNotifications.get();
        } else {
            freedesktopNotifications = std::make_unique<norvane::FreedesktopNotificationServer>("Norvane", applicationId);
            notificationServer = freedesktopNotifications.get();
        }
        notificationCenter.emplace(loop, clock, *notificationState, *notificationServer, log,
                                   norvane::userSoundsFolder());
        // A button that opens the application brings it forward before the
        // page hears of the answer.
        notificationCenter->onForegroundAction = [this] { activation.activate(); };
        statusBar.emplace(log);
        desktop = norvane::openDesktop(norvane::readSessionFacts(), log);
        norvane::ShellServices services{loop, log, webViews, *windows, *menu, *settings, &contentTypes, resources,
                                        openWithDefaultHandler};
        services.statusBar = &*statusBar;
        services.backgroundWork = [this] { return backgroundWork(); };
        services.quit = [this] { g_application_quit(G_APPLICATION(application)); };
        services.loginItem = &loginItem;
        services.hasReminders = [this] { return notificationCenter && notificationCenter->pendingCount() > 0; };
        delegate = std::make_shared<norvane::AppDelegate>(std::move(services), plugins());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching(inBackground ? norvane::AppDelegate::Start::inBackground
                                                             : norvane::AppDelegate::Start::withWindow);
    }

    // What needs the process while no window shows: reminders fire from it,
    // the session timer and the blocking run in it, and the filter's reports
    // of blocked sites reach the user through it.
    std::vector<std::string> backgroundWork() const {
        std::vector<std::string> reasons;
        if (notificationCenter && notificationCenter->pendingCount() > 0) reasons.emplace_back("reminders");
        if (auto timer = sessionTimer.lock(); timer && timer->session()) reasons.emplace_back("a focus session");
        if (auto shown = blocker.lock()) {
            const auto& state = shown->state();
            const bool habitsBlock = std::any_of(state.habitGroups.begin(), state.habitGroups.end(),
                                                 [](const auto& entry) { return !entry.second.empty(); });
            if (habitsBlock) reasons.emplace_back("blocking while habits are due");
            if (state.sitesOn && filter && filter->status() != norvane::WebFilterController::Status::off)
                reasons.emplace_back("the web filter's reports");
        }
        return reasons;
    }

    // Another instance of this user runs on these folders, in a session this
    // one cannot reach over its bus: tell the user (the launcher shows no
    // output) and end without touching anything.
    void refuseSecondInstance() {
        refused = true;
        const std::string reason = "Norvane is already running for this user (" + instanceLock->heldBy() +
                                   ", with " + instanceLock->contestedFolder().string() + ").";
        const std::string advice = "Use that one, or quit it before starting Norvane here.";
        norvane::Logger(log, "com.wrenfield.app", "shell").error(reason);
        g_printerr("norvane: %s %s\n", reason.c_str(), advice.c_str());
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                                   "%s", "Norvane is already running");
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s %s", reason.c_str(), advice.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), "Norvane is already running");
        gtk_dialog_run(GTK_DIALOG(dialog));
        gtk_widget_destroy(dialog);
        g_application_quit(G_APPLICATION(application));
    }

    // Writes now what would otherwise be written a moment later.
    void flush() {
        if (delegate) delegate->applicationWillTerminate();
        if (notificationCenter) notificationCenter->save();
    }

    norvane::PluginFactories plugins() {
        using namespace norvane;
        PluginFactories factories;
        factories.notifications = [this](Bridge& bridge, WindowProvider window) {
            return std::make_shared<Notifications>(bridge, std::move(window), *notificationCenter, activation, log,
                                                   Notifications::SoundFolders{resources / "web", userSoundsFolder()});
        };
        factories.sessionTimer = [this](Bridge& bridge, ShowWindow showWindow) {
            auto timer = std::make_shared<MenuBarTimer>(bridge, std::move(showWindow), loop, clock, *statusBar);
            sessionTimer = timer;
            return timer;
        };
        factories.blocker = [this](Bridge& bridge, ShowWindow showWindow, WindowProvider window) {
            webFilter.emplace(loop);
            filter = std::make_shared<WebFilterController>(
                WebFilterServices{loop, log, *settings, webFilter->preferences, webFilter->activation,
                                  webFilter->package, webFilter->approval, webFilter->ipc});
            const ScreenTimeParts parts{BlockingServices{loop, clock, log, *settings, *desktop.workspace, *desktop.screens, scripts, days,
                                                         &companions->tabs()},
                                        sheets, folders, filter};
            auto plugin = makeScreenTime(parts, bridge, std::move(showWindow), std::move(window));
            // The plugin is the blocker (sharing its holder's ownership).
            blocker = std::shared_ptr<AppBlocker>(plugin, static_cast<AppBlocker*>(plugin.get()));
            return plugin;
        };
        return factories;
    }

    GtkApplication* application;
    bool inBackground = false;       // "--background": no window at start
    bool skipActivation = false;     // the first "activate" of a start in the background
    std::optional<norvane::InstanceLock> instanceLock;
    bool refused = false;  // another instance holds the folders
    std::filesystem::path resources = norvane::resourcesFolder();
    norvane::GlibMainLoop loop;
    norvane::JournalLogSink log;
    norvane::SystemClock clock;
    norvane::GioContentTypes contentTypes;
    norvane::WebKitViewFactory webViews;
    norvane::GtkApplicationActivation activation;
    norvane::SystemDayChanges days;
    // The desktop's applications and the shields' screens, from the one back
    // end this session has (nothing is shielded without one, said once).
    norvane::DesktopBackEnd desktop;  // needs GTK: made at start-up
    norvane::GtkPickerSheets sheets;
    norvane::NoBrowserScripting scripts;
    // Browser tabs through the companion extensions; made once the folders are ours.
    std::optional<norvane::BrowserCompanions> companions;
    norvane::XdgApplicationFolders folders;
    std::optional<norvane::JsonSettingsStore> settings;
    std::optional<norvane::GtkWindowFactory> windows;
    std::optional<norvane::GtkMainMenu> menu;
    std::optional<norvane::JsonSettingsStore> notificationState;
    std::unique_ptr<norvane::GtkNotificationServer> gtkNotifications;
    std::unique_ptr<norvane::FreedesktopNotificationServer> freedesktopNotifications;
    norvane::NotificationServer* notificationServer = nullptr;
    std::optional<norvane::LocalNotificationCenter> notificationCenter;
    std::optional<norvane::AyatanaStatusBar> statusBar;
    norvane::XdgAutostart loginItem = norvane::XdgAutostart::forThisUser();
    std::optional<norvane::WebFilterBackEnd> webFilter;
    std::shared_ptr<norvane::WebFilterController> filter;
    std::weak_ptr<norvane::MenuBarTimer> sessionTimer;
    std::weak_ptr<norvane::AppBlocker> blocker;
    std::shared_ptr<norvane::AppDelegate> delegate;
};

}  // namespace

int main(int argc, char** argv) {
    // WM_CLASS, the application id and the desktop file all name the program
    // the same way, so the desktop matches its windows to its launcher.
    g_set_prgname(applicationId);
    // The name dialogs of the application are titled with.
    g_set_application_name("Norvane");
    GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN);
    // Hears the session's end (query-end) where a session manager tells.
    g_object_set(application, "register-session", TRUE, nullptr);
    // Lives until the process ends: nothing is torn down before that, so the
    // window and its page are never destroyed under GTK's feet during exit.
    auto* program = new Program(application);

    g_application_add_main_option(G_APPLICATION(application), "background", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Start without a window, in the status area (as at login)", nullptr);
    g_signal_connect(application, "handle-local-options", G_CALLBACK(+[](GApplication* app, GVariantDict* options,
                                                                         gpointer data) -> gint {
                         if (!g_variant_dict_contains(options, "background")) return -1;
                         auto* program = static_cast<Program*>(data);
                         program->inBackground = true;
                         program->skipActivation = true;
                         // Already running: nothing to start, and its window stays as it is.
                         GError* error = nullptr;
                         if (!g_application_register(app, nullptr, &error)) {
                             g_printerr("norvane: %s\n", error ? error->message : "cannot register");
                             g_clear_error(&error);
                             return 1;
                         }
                         return g_application_get_is_remote(app) ? 0 : -1;
                     }),
                     program);

    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Program*>(data)->startup();
                     }),
                     program);
    // The first launch activates too, with its window already shown; a later
    // launch re-opens this instance's window.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* program = static_cast<Program*>(data);
                         if (!program->delegate) return;  // refused at start-up
                         // Started at login: the window waits for the user.
                         if (std::exchange(program->skipActivation, false)) return;
                         auto& delegate = *program->delegate;
                         auto* window = delegate.window();
                         // A minimised window is brought back like a closed one.
                         delegate.applicationShouldHandleReopen(window && window->isOnScreen());
                     }),
                     program);
    g_signal_connect(application, "open", G_CALLBACK(+[](GApplication*, gpointer, gint, gchar*, gpointer data) {
                         if (auto& delegate = static_cast<Program*>(data)->delegate) delegate->applicationOpenURLs();
                     }),
                     program);
    // A notification's answer from the desktop, also to a run started just
    // for it through D-Bus activation; before start-up nothing is answered.
    GSimpleAction* answer = g_simple_action_new(norvane::GtkNotificationServer::answerAction, G_VARIANT_TYPE("(ss)"));
    g_signal_connect(answer, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* target, gpointer data) {
                         auto* program = static_cast<Program*>(data);
                         const char* key = nullptr;
                         const char* action = nullptr;
                         g_variant_get(target, "(&s&s)", &key, &action);
                         if (program->gtkNotifications) program->gtkNotifications->answer(key, action);
                     }),
                     program);
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(answer));
    g_object_unref(answer);
    g_signal_connect(application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Program*>(data)->flush();
                     }),
                     program);
    g_signal_connect(application, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                         static_cast<Program*>(data)->flush();
                     }),
                     program);
    // Ends the main loop cleanly: the shutdown handler above writes what waits.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(number, +[](gpointer app) -> gboolean {
            g_application_quit(G_APPLICATION(app));
            return G_SOURCE_CONTINUE;
        }, application);
    }
    const int status = g_application_run(G_APPLICATION(application), argc, argv);
    return program->refused ? 1 : status;
}
