// The GNOME Shell client against a stand-in Shell on a private session bus
// (GTestDBus): a second connection owns org.gnome.Shell and serves our
// extension's object; a third one, any other program, sends look-alike
// signals.
#include "platform/linux/desktop/gnome/GnomeWorkspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/linux/desktop/gnome/GnomeShieldScreens.h"
#include "tests/fakes/CaptureLog.h"

namespace norvane {
namespace {

// GDBus checks incoming calls and the replies to them against this description, so a signature
// here and the tuple built for it in method() have to change together. A window is (tsub): its id,
// appId, processId and regular flag. The signals are not listed, because sending one does not
// consult the description.
constexpr const char* introspection = R"xml(<node>
  <interface name="com.wrenfield.app.Desktop">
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
    <method name="HidePanel"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

// Turns the default main context until `done` holds, for at most 5 s.
bool turnUntil(const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Asked once more after the loop, so a condition met in the last iteration still counts. It
    // also means a condition is evaluated again after it first holds, so it has to stay true when
    // repeated.
    return done();
}

// Our extension's object as a Shell would serve it, on its own connection
// and thread (the client's calls wait for their replies on the main thread).
class StandInShell {
public:
    StandInShell() {
        std::promise<void> ready;
        thread = std::thread([this, &ready] {
            // GDBus delivers calls for an object in the context that was the thread's default when
            // it was registered. Without this push they would go to the main context, where the
            // test may be blocked waiting for that very reply.
            g_main_context_push_thread_default(context);
            connection = g_dbus_connection_new_for_address_sync(
                g_test_dbus_get_bus_address(testBus()),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            // The registration below keeps its own reference to the interface description, so the
            // node can be released right after it.
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
            static const GDBusInterfaceVTable table{&StandInShell::method, &StandInShell::property, nullptr, {}};
            registration = g_dbus_connection_register_object(connection, GnomeShellBus::objectPath,
                                                             node->interfaces[0], &table, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariantPtr owned(g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "RequestName",
                                                          g_variant_new("(su)", GnomeShellBus::shellName, 0u), nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
            ready.set_value();
            g_main_loop_run(loop);
            // Reached once the loop has quit. Closing the connection makes the bus drop the name,
            // which is how clients learn that this Shell has ended.
            g_dbus_connection_unregister_object(connection, registration);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
            g_main_context_pop_thread_default(context);
        });
        ready.get_future().wait();
    }
    ~StandInShell() {
        g_main_context_invoke(context, +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // One bus daemon serves the whole process. It comes up at the first call and stays up between
    // tests, so a name left held by one test would still be taken in the next.
    static GTestDBus* testBus() {
        static GTestDBus* bus = [] {
            GTestDBus* made = g_test_dbus_new(G_TEST_DBUS_NONE);
            g_test_dbus_up(made);
            return made;
        }();
        return bus;
    }

    void focus(const ShellWindow& window) const { emitFrom(connection, "FocusChanged", window); }
    // Takes the connection as an argument so that any program on the bus can send exactly what the
    // Shell sends: path, interface, signal and layout are equal and only the sender's unique name
    // differs. The doubled parentheses are needed because a signal carries a tuple of arguments,
    // here a single one that is itself a window tuple.
    static void emitFrom(GDBusConnection* sender, const char* signal, const ShellWindow& window) {
        g_dbus_connection_emit_signal(sender, nullptr, GnomeShellBus::objectPath, GnomeShellBus::interfaceName, signal,
                                      g_variant_new("((tsub))", static_cast<guint64>(window.id), window.appId.c_str(),
                                                    static_cast<guint32>(window.processId), window.regular),
                                      nullptr);
        g_dbus_connection_flush_sync(sender, nullptr, nullptr);
    }
    // Takes over a floating variant, as g_variant_new returns it; null stands for a signal without
    // arguments.
    void emit(const char* signal, GVariant* parameters) const {
        g_dbus_connection_emit_signal(connection, nullptr, GnomeShellBus::objectPath, GnomeShellBus::interfaceName,
                                      signal, parameters, nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }
    // The bus gives every connection its own unique name, so this tells one StandInShell from the
    // next although both hold the same well-known name.
    [[nodiscard]] std::string uniqueName() const { return g_dbus_connection_get_unique_name(connection); }

    // Read and written by both threads, one at a time.
    template <typename F>
    auto locked(F use) {
        std::lock_guard hold(mutex);
        return use();
    }
    // Answered to "Windows" in exactly this order, on which the hide and activate test relies.
    std::vector<ShellWindow> windows;
    ShellWindow focused;
    // Ids in the order the calls arrived, recorded whether or not `windows` holds them.
    std::vector<uint64_t> minimized, activated;
    // Names of the calls method() has no branch of its own for, in order of arrival: ShowPanel and
    // HidePanel.
    std::vector<std::string> panelCalls;

private:
    // The result is floating; the tuple or list it is put into takes it over, so no caller
    // releases it.
    static GVariant* describe(const ShellWindow& w) {
        return g_variant_new("(tsub)", static_cast<guint64>(w.id), w.appId.c_str(), static_cast<guint32>(w.processId),
                             w.regular);
    }
    // Version is the only property described, so the name asked for is not looked at and the
    // answer is 1.
    static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer) {
        return g_variant_new_uint32(1);
    }
    static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInShell*>(data);
        std::lock_guard hold(self->mutex);
        const std::string method = name;
        if (method == "FocusedWindow") {
            // "@" puts the finished window tuple in as it is; the outer parentheses form the tuple
            // of output arguments that a D-Bus reply has to be.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(tsub))", describe(self->focused)));
        } else if (method == "Windows") {
            GVariantBuilder list;
            g_variant_builder_init(&list, G_VARIANT_TYPE("a(tsub)"));
            for (const auto& w : self->windows) g_variant_builder_add_value(&list, describe(w));
            // Passing the builder for "a(tsub)" also ends it, so there is no separate end call.
            // With no windows the reply is an empty list of the right type.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(tsub))", &list));
        } else if (method == "Minimize" || method == "Activate") {
            guint64 id = 0;
            g_variant_get(parameters, "(t)", &id);
            (method == "Minimize" ? self->minimized : self->activated).push_back(id);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
        } else if (method == "Monitors") {
            // Two monitors side by side: the second starts at x = 1024, where the first, 1024
            // wide, ends. With the trailing 0 the shield test expects monitor-0 to be the main
            // screen.
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new_parsed("([('monitor-0', 0, 0, 1024, 768), ('monitor-1', 1024, 0, 800, 600)], 0)"));
        } else {
            self->panelCalls.push_back(method);
            // The replies differ because ShowPanel is described with a boolean result and
            // HidePanel with none; GDBus rejects a reply of the wrong type.
            if (method == "ShowPanel") g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
            else g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    // Members are initialised in the order declared, so the context has to stand before the loop
    // made from it. The thread starts only in the constructor's body, when the mutex and all the
    // rest exist.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::mutex mutex;
    GDBusConnection* connection = nullptr;
    guint registration = 0;
};

// A signal's parameters as a delivered signal holds them.
GVariant* held(GVariant* value) {
    // Sinking the floating reference and keeping it in a static list lets the raw pointer stay
    // valid for the rest of the run, so callers have nothing to release.
    static std::vector<GVariantPtr> kept;
    kept.emplace_back(g_variant_ref_sink(value));
    return value;
}

// Each call opens a separate connection with a unique name of its own, and the caller owns the
// reference. SetUp and the strict client wrap it in a GObjectPtr at once.
GDBusConnection* testBusConnection() {
    return g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(StandInShell::testBus()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// The stand-in Shell runs in this test's own process, from the build folder:
// accepted as the Shell only where the test says so.
CompositorPrograms standInShellProgram(bool vouchedOnly) {
    // The accepted name is this executable's own file name, read through /proc, so renaming the
    // test binary does not break the match.
    return {{std::filesystem::read_symlink("/proc/self/exe").filename().string()}, vouchedOnly};
}

// The process ids in these tests are made up and might belong to anything on the machine, so the
// facts come from the number alone: 4242 always gives "program-4242", and 7777 gives a different
// program.
ApplicationFacts factsOfTestProcess(pid_t pid) {
    ApplicationFacts facts;
    facts.executable = "program-" + std::to_string(pid);
    return facts;
}

class GnomeWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StandInShell::testBus();
        // The Shell takes its name before the client is made; tests expect DesktopReach::tracked
        // right after SetUp, without turning the main context first.
        shell = std::make_unique<StandInShell>();
        bus = std::make_shared<GnomeShellBus>(GObjectPtr<GDBusConnection>(testBusConnection()),
                                              standInShellProgram(false));
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/norvane-gnome-entries-XXXXXX";
        folder = mkdtemp(pattern);
        // The file's base name is the id and Name the label: a window claiming
        // "org.example.Reader" should be reported with the localized name "Reader".
        std::ofstream(folder / "org.example.Reader.desktop") << "[Desktop Entry]\nType=Application\nName=Reader\nExec=reader\n";
        entries = std::make_unique<DesktopEntries>(std::vector<std::string>{folder.string()});
        // The workspace reaches the entries through a callback into the fixture, so `entries` has
        // to live as long as the workspace does.
        workspace = std::make_unique<GnomeWorkspace>(bus, log, std::nullopt,
                                                     [this]() -> const DesktopEntries& { return *entries; },
                                                     factsOfTestProcess);
        workspace->setActivationObserver([this](const RunningApplication& app) { heard.push_back(app); });
    }
    void TearDown() override {
        // The workspace goes first, while the entries, the bus and the observer's `heard` it
        // refers to still exist.
        workspace.reset();
        std::filesystem::remove_all(folder);
    }

    CaptureLog log;
    std::unique_ptr<StandInShell> shell;
    std::shared_ptr<GnomeShellBus> bus;
    std::filesystem::path folder;
    std::unique_ptr<DesktopEntries> entries;
    std::unique_ptr<GnomeWorkspace> workspace;
    std::vector<RunningApplication> heard;
};

// The first two windows differ only in id, so they belong to one application in one process;
// `other` shares neither with them.
const ShellWindow reader{11, "org.example.Reader", 4242, true};
const ShellWindow readerTwo{12, "org.example.Reader", 4242, true};
const ShellWindow other{13, "org.example.Other", 5151, true};

TEST_F(GnomeWorkspaceTest, FocusFromTheShellIsHeardAndALookAlikeFromAnotherProgramIsNot) {
    EXPECT_EQ(workspace->reach(), DesktopReach::tracked);
    GDBusConnection* spoofer = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(StandInShell::testBus()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Everything about this signal is valid except who sends it, so only a check of the sender can
    // keep it out.
    StandInShell::emitFrom(spoofer, "FocusChanged", other);
    shell->focus(reader);
    ASSERT_TRUE(turnUntil([&] { return !heard.empty(); }));
    // The spoofer's signal went out first; only the Shell's was heard.
    g_main_context_iteration(nullptr, FALSE);
    // Exactly one, and the checks below show it is the reader's; had the look-alike been accepted
    // there would be two.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bundleIdentifier, "org.example.Reader");
    EXPECT_EQ(heard[0].localizedName, "Reader");
    EXPECT_EQ(heard[0].processId, 4242);
    // Delivered by hand as if from another sender, it is dropped as well.
    bus->deliver(":1.999", "FocusChanged",
                 held(g_variant_new("((tsub))", guint64{13}, "org.example.Other", guint32{5151}, TRUE)));
    EXPECT_EQ(heard.size(), 1u);
    g_object_unref(spoofer);
}

TEST_F(GnomeWorkspaceTest, AWindowIsNamedOnceForItsLifeAndAgainWhenItsProcessOrClaimChanges) {
    shell->locked([&] { shell->windows = {reader}; });
    EXPECT_TRUE(workspace->applicationOf(reader));
    EXPECT_TRUE(workspace->applicationOf(reader));
    // Two questions, one naming: the second was answered from what the first found. The count then
    // goes to 2 for process 7777 and to 3 for the claim "org.example.Other".
    EXPECT_EQ(workspace->namings(), 1u);
    // The same id in another process or with another claim is named again.
    EXPECT_TRUE(workspace->applicationOf({11, "org.example.Reader", 7777, true}));
    EXPECT_TRUE(workspace->applicationOf({11, "org.example.Other", 7777, true}));
    EXPECT_EQ(workspace->namings(), 3u);
    // A window that left the Shell's list takes its name along.
    shell->locked([&] { shell->windows = {}; });
    shell->emit("WindowsChanged", nullptr);
    // Until WindowsChanged has been handled, the remembered name answers and the count stays at 3.
    // The first question after that names the window anew and makes it 4. turnUntil asks once more
    // before returning, so the new name has to be remembered as well.
    EXPECT_TRUE(turnUntil([&] {
        return workspace->applicationOf({11, "org.example.Other", 7777, true}) && workspace->namings() == 4u;
    }));
}

TEST_F(GnomeWorkspaceTest, HideMinimisesEveryWindowOfTheApplicationAndActivateTheNewest) {
    shell->locked([&] { shell->windows = {reader, other, readerTwo}; });
    // Three windows are open, but the two of the reader make a single running application.
    const auto running = workspace->runningApplications("org.example.Reader");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_TRUE(workspace->hide(running[0]));
    workspace->activate(running[0]);
    ASSERT_TRUE(turnUntil([&] {
        return shell->locked([&] { return shell->minimized.size() == 2 && shell->activated.size() == 1; });
    }));
    // Windows 11 and 12 in list order; 13 belongs to the other application and stays. Activation
    // picks only 12, the later of the reader's two.
    EXPECT_EQ(shell->minimized, (std::vector<uint64_t>{11, 12}));
    EXPECT_EQ(shell->activated, std::vector<uint64_t>{12});
    // An application with no window left is not hidden.
    EXPECT_FALSE(workspace->hide({"org.example.Gone", "Gone", true, 999}));
}

TEST_F(GnomeWorkspaceTest, ANewShellIsFollowedAndTheOldOnesSignalsAreNotHeard) {
    // Kept before the reset, because the name cannot be asked for once the connection is gone.
    const auto oldName = shell->uniqueName();
    shell.reset();  // the Shell ends
    ASSERT_TRUE(turnUntil([&] { return bus->shellOwner().empty(); }));
    EXPECT_NE(workspace->reach(), DesktopReach::tracked);
    shell = std::make_unique<StandInShell>();
    // Set before "Started" is sent, so a client that asks for the front window on that signal
    // finds the reader. No FocusChanged is sent in this test.
    shell->locked([&] { shell->focused = reader; });
    // Its extension starts after the Shell itself and says so.
    shell->emit("Started", nullptr);
    // The new Shell's front window is reported as it comes.
    ASSERT_TRUE(turnUntil([&] { return !heard.empty(); }));
    // The well-known name is the same for both Shells; the unique name behind it has to be the new
    // one.
    EXPECT_NE(bus->shellOwner(), oldName);
    EXPECT_EQ(workspace->reach(), DesktopReach::tracked);
    EXPECT_EQ(heard.back().bundleIdentifier, "org.example.Reader");
    bus->deliver(oldName, "FocusChanged",
                 held(g_variant_new("((tsub))", guint64{13}, "org.example.Other", guint32{5151}, TRUE)));
    // Still only the new Shell's report: a well-formed signal under the former owner's name adds
    // nothing.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(GnomeWorkspaceTest, AProgramHoldingTheShellsNameIsNotFollowed) {
    // The stand-in is a program of the user, not the Shell's installed one.
    // (Whether a copy is vouched for depends on who owns the build folder, so
    // that side is left to CompositorBusOwnerTest.)
    const struct {
        const char* what;
        CompositorPrograms shell;
    } cases[] = {
        {"the application's own check", gnomeShellPrograms()},
    };
    // A failure inside names its case through SCOPED_TRACE, and `heard` is emptied so that each
    // case waits for its own signal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        std::vector<RunningApplication> fooledHeard;
        // A second client on the same bus, differing from the fixture's in the programs it
        // accepts. Comparing the two shows that the refusal comes from that check and not from a
        // missing signal.
        auto strict = std::make_shared<GnomeShellBus>(GObjectPtr<GDBusConnection>(testBusConnection()), c.shell);
        // Empty although the name is held at this moment: an owner that fails the check counts as
        // no owner.
        EXPECT_TRUE(strict->shellOwner().empty());
        GnomeWorkspace fooled(strict, log, std::nullopt, [this]() -> const DesktopEntries& { return *entries; },
                              factsOfTestProcess);
        fooled.setActivationObserver([&](const RunningApplication& app) { fooledHeard.push_back(app); });
        EXPECT_NE(fooled.reach(), DesktopReach::tracked);
        // It claims the front window is this application's own.
        const ShellWindow ours{21, "com.wrenfield.app", ::getpid(), true};
        shell->locked([&] { shell->focused = ours; });
        EXPECT_FALSE(fooled.frontmostApplication());
        // It takes the name again, as a Shell restarting would, and speaks.
        shell.reset();
        // Waits on the accepting client, since the strict one reports an empty owner throughout
        // and could not show the change.
        ASSERT_TRUE(turnUntil([&] { return bus->shellOwner().empty(); }));
        shell = std::make_unique<StandInShell>();
        shell->locked([&] { shell->focused = ours; });
        ASSERT_TRUE(turnUntil([&] { return bus->shellOwner() == shell->uniqueName(); }));
        shell->emit("Started", nullptr);
        shell->focus(ours);
        // The workspace that accepts the stand-in hears it; the strict one not.
        ASSERT_TRUE(turnUntil([&] { return !heard.empty(); }));
        // The strict client has a connection of its own, so the main context gets one more turn
        // before its silence is checked.
        g_main_context_iteration(nullptr, FALSE);
        EXPECT_TRUE(strict->shellOwner().empty());
        EXPECT_TRUE(fooledHeard.empty());
        EXPECT_NE(fooled.reach(), DesktopReach::tracked);
        EXPECT_FALSE(fooled.frontmostApplication());
    }
}

TEST_F(GnomeWorkspaceTest, AnExtensionWrittenOverWhileTheShellRunsNeedsARestart) {
    int changes = 0;
    // Counts the announcements, so that a change of reach is seen to be announced once and not
    // only stored.
    workspace->onReachChange = [&] { ++changes; };
    ASSERT_EQ(workspace->reach(), DesktopReach::tracked);
    // The running Shell answers with the copy it read as it started.
    workspace->extensionRewritten();
    EXPECT_EQ(workspace->reach(), DesktopReach::restartNeeded);
    EXPECT_EQ(changes, 1);
    // The extension switched off and on again: still the same Shell.
    shell->emit("Started", nullptr);
    shell->focus(reader);  // heard after the Shell's word that it started
    // Messages from one sender arrive in order, so hearing the focus change means "Started" has
    // already been dealt with and the next check does not come too early.
    ASSERT_TRUE(turnUntil([&] { return !heard.empty(); }));
    EXPECT_EQ(workspace->reach(), DesktopReach::restartNeeded);
    // A new Shell reads the copy now installed.
    shell.reset();
    shell = std::make_unique<StandInShell>();
    // No "Started" is sent here; the new owner of the name is enough to bring the reach back to
    // tracked.
    ASSERT_TRUE(turnUntil([&] { return workspace->reach() == DesktopReach::tracked; }));
}

TEST_F(GnomeWorkspaceTest, ShieldPressesReachTheirPanelOnlyFromTheShell) {
    GnomeShieldScreens screens(bus);
    ASSERT_EQ(screens.screens().size(), 2u);
    EXPECT_EQ(screens.mainScreen()->id, "monitor-0");
    // The buttons are addressed by position: 0 is "Back" and 1 is "Allow".
    auto panel = screens.makePanel(*screens.mainScreen(), {}, {"Reader is blocked", {{"Back", true}, {"Allow", false}}});
    std::vector<size_t> presses;
    int escapes = 0;
    panel->onPress = [&](size_t index) { presses.push_back(index); };
    panel->onEscape = [&] { ++escapes; };
    panel->orderFront(true);
    // The panel has to be known to the Shell before presses are sent for it.
    ASSERT_TRUE(turnUntil([&] {
        return shell->locked([&] { return shell->panelCalls == std::vector<std::string>{"ShowPanel"}; });
    }));
    // The first number matches the panel, the first one made by `screens`; the second is the
    // button, here "Allow".
    shell->emit("PanelPressed", g_variant_new("(uu)", 1u, 1u));
    shell->emit("PanelPressed", g_variant_new("(uu)", 1u, 7u));  // no such button
    shell->emit("PanelEscape", g_variant_new("(u)", 1u));
    // The escape is sent last by the same sender, so once it is counted both presses have been
    // handled and the list can be checked without further waiting.
    ASSERT_TRUE(turnUntil([&] { return escapes == 1; }));
    EXPECT_EQ(presses, std::vector<size_t>{1});
    // Button 0 exists, so nothing but the foreign sender name can be the reason this press is
    // dropped.
    bus->deliver(":1.999", "PanelPressed", held(g_variant_new("(uu)", 1u, 0u)));
    EXPECT_EQ(presses, std::vector<size_t>{1});
    panel->orderOut();
    // One call more than before; the next line checks that it was HidePanel.
    ASSERT_TRUE(turnUntil([&] { return shell->locked([&] { return shell->panelCalls.size() == 2; }); }));
    EXPECT_EQ(shell->locked([&] { return shell->panelCalls.back(); }), "HidePanel");
}

}  // namespace
}  // namespace norvane
