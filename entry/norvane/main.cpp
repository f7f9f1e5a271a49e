// The program entry: one GTK application ("com.wrenfield.app", single
// instance), one AppDelegate, the GLib main loop. A second launch of the
// program hands over to the running instance, which shows its window again;
// one in another session (another session bus) finds the instance lock held,
// says so and ends.
// Quitting, the end of the session and SIGTERM, SIGINT or SIGHUP all write
// what is still waiting to be saved before the process ends.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <memory>
#include <optional>

#include "app/blocking/ScreenTime.h"
#include "app/notifications/LocalNotificationCenter.h"
#include "app/notifications/Notifications.h"
#include "app/shell/AppDelegate.h"
#include "app/timer/MenuBarTimer.h"
#include "entry/norvane/InstanceLock.h"
#include "platform/linux/AyatanaStatusBar.h"
#include "platform/linux/BundlePaths.h"
#include "platform/linux/GioContentTypes.h"
#include "platform/linux/GlibMainLoop.h"
#include "platform/linux/GtkApplicationActivation.h"
#include "platform/linux/GtkMainMenu.h"
#include "platform/linux/GtkMainWindow.h"
#include "platform/linux/GtkPickerSheets.h"
#include "platform/linux/GtkShieldScreens.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/JsonSettingsStore.h"
#include "platform/linux/FreedesktopNotificationServer.h"
#include "platform/linux/GtkNotificationServer.h"
#include "platform/linux/NoBrowserScripting.h"
#include "platform/linux/browser/BrowserCompanions.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/SystemDayChanges.h"
#include "platform/linux/UnsupportedWorkspace.h"
#include "platform/linux/WebKitWebView.h"
#include "platform/linux/XdgApplicationFolders.h"
#include "platform/linux/XdgFolders.h"
#include "platform/linux/webfilter/WebFilterBackEnd.h"
#include "platform/linux/x11/X11Workspace.h"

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

std::unique_ptr<norvane::Workspace> desktopWorkspace(norvane::LogSink& log) {
    if (auto x11 = norvane::X11Workspace::connect(log)) return x11;
    return std::make_unique<norvane::UnsupportedWorkspace>(log);
}

// Everything the application is made of. The GTK parts are made at start-up,
// once GTK is initialised, and only in the first instance.
struct Program {
    explicit Program(GtkApplication* application) : application(application) {}

    void startup() {
        // After GTK's own start-up, which would set a capitalised class.
        gdk_set_program_class(applicationId);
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
        screens = norvane::GtkShieldScreens::forDisplay(log);
        delegate = std::make_shared<norvane::AppDelegate>(
            norvane::ShellServices{loop, log, webViews, *windows, *menu, *settings, &contentTypes, resources,
                                   openWithDefaultHandler},
            plugins());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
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
            return std::make_shared<MenuBarTimer>(bridge, std::move(showWindow), loop, clock, *statusBar);
        };
        factories.blocker = [this](Bridge& bridge, ShowWindow showWindow, WindowProvider window) {
            webFilter.emplace(loop);
            auto filter = std::make_shared<WebFilterController>(
                WebFilterServices{loop, log, *settings, webFilter->preferences, webFilter->activation,
                                  webFilter->package, webFilter->approval, webFilter->ipc});
            const ScreenTimeParts parts{BlockingServices{loop, clock, log, *settings, *workspace, *screens, scripts, days,
                                                         &companions->tabs()},
                                        sheets, folders, std::move(filter)};
            return makeScreenTime(parts, bridge, std::move(showWindow), std::move(window));
        };
        return factories;
    }

    GtkApplication* application;
    std::optional<norvane::InstanceLock> instanceLock;
    bool refused = false;  // another instance holds the folders
    std::filesystem::path resources = norvane::resourcesFolder();
    norvane::GlibMainLoop loop;
    norvane::JournalLogSink log;
    norvane::SystemClock clock;
    norvane::GioContentTypes contentTypes;
    norvane::WebKitViewFactory webViews;
    norvane::GtkApplicationActivation activation;
    // The X11 desktop, also under XWayland; elsewhere nothing is shielded (said once).
    std::unique_ptr<norvane::Workspace> workspace = desktopWorkspace(log);
    norvane::SystemDayChanges days;
    std::unique_ptr<norvane::ShieldScreens> screens;  // needs GTK: made at start-up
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
    std::optional<norvane::WebFilterBackEnd> webFilter;
    std::shared_ptr<norvane::AppDelegate> delegate;
};

}  // namespace

int main(int argc, char** argv) {
    // WM_CLASS, the application id and the desktop file all name the program
    // the same way, so the desktop matches its windows to its launcher.
    g_set_prgname(applicationId);
    GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_HANDLES_OPEN);
    // Hears the session's end (query-end) where a session manager tells.
    g_object_set(application, "register-session", TRUE, nullptr);
    // Lives until the process ends: nothing is torn down before that, so the
    // window and its page are never destroyed under GTK's feet during exit.
    auto* program = new Program(application);

    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Program*>(data)->startup();
                     }),
                     program);
    // The first launch activates too, with its window already shown; a later
    // launch re-opens this instance's window.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* program = static_cast<Program*>(data);
                         if (!program->delegate) return;  // refused at start-up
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
