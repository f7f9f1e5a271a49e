#include "extension/FilterIPCServer.h"

#include <gtest/gtest.h>

#include "extension/IpcProtocol.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeIpcService.h"

namespace norvane {
namespace {

const char* const appExecutable = "/usr/bin/norvane";
constexpr UserId user = 1000;  // the user FakeIpcService's peers run as unless told
constexpr UserId bob = 1001;

ExtensionManifest manifest() {
    return ExtensionManifest::fromJson({{"NetworkExtension", {{"NEMachServiceName", "/run/norvane/filter.sock"}}},
                                        {"NorvaneWebFilter", {{"applicationExecutable", appExecutable}}}});
}

class FilterIPCServerTest : public ::testing::Test {
protected:
    FilterIPCServerTest() { server.startListening(manifest()); }

    std::shared_ptr<FakeIpcConnection> registeredApp() {
        auto app = service.connect(appExecutable);
        app->deliver(ipc::registerCall(1));
        return app;
    }

    static std::vector<std::string> hosts(const FakeIpcConnection& connection) {
        std::vector<std::string> out;
        for (const auto& message : connection.sent)
            if (ipc::messageName(message) == ipc::blockedMessage) out.push_back(message.at("host"));
        return out;
    }

    FakeClock clock;
    CaptureLog log;
    FakeIpcService service;
    FilterIPCServer server{service, clock, log};
};

TEST_F(FilterIPCServerTest, RegisterAnswersYesAndLogs) {
    EXPECT_EQ(service.listenedOn, std::vector<std::string>{"/run/norvane/filter.sock"});
    auto app = service.connect(appExecutable);
    app->deliver(ipc::registerCall(7));
    ASSERT_EQ(app->sent.size(), 1u);
    EXPECT_EQ(app->sent[0], Json({{"reply", 7}, {"value", true}}));
    EXPECT_EQ(log.lines.back().message, "app registered");
    EXPECT_EQ(log.lines.back().category, "ipc");
    server.reportBlocked(user, "example.test");
    EXPECT_EQ(hosts(*app), std::vector<std::string>{"example.test"});
}

TEST_F(FilterIPCServerTest, OnePerHostPerFiveSecondsFromTheLastReportSent) {
    auto app = registeredApp();
    server.reportBlocked(user, "a.test");
    clock.advance(Duration{2});
    server.reportBlocked(user, "a.test");
    clock.advance(Duration{2});
    server.reportBlocked(user, "a.test");  // 4 s after the report: still silent, window not moved
    EXPECT_EQ(hosts(*app).size(), 1u);
    clock.advance(Duration{0.999});
    server.reportBlocked(user, "a.test");
    EXPECT_EQ(hosts(*app).size(), 1u);
    clock.advance(Duration{0.001});
    server.reportBlocked(user, "a.test");  // exactly 5 s after the report
    server.reportBlocked(user, "b.test");
    EXPECT_EQ(hosts(*app), (std::vector<std::string>{"a.test", "a.test", "b.test"}));
}

TEST_F(FilterIPCServerTest, BlocksBeforeRegistrationAreLostButStartTheWindow) {
    server.reportBlocked(user, "a.test");
    auto app = registeredApp();
    clock.advance(Duration{3});
    server.reportBlocked(user, "a.test");
    server.reportBlocked(user, "b.test");
    EXPECT_EQ(hosts(*app), std::vector<std::string>{"b.test"});
}

TEST_F(FilterIPCServerTest, LastRegistrantWinsAndOnlyItsEndForgetsIt) {
    auto first = registeredApp();
    auto second = registeredApp();
    server.reportBlocked(user, "a.test");
    EXPECT_TRUE(hosts(*first).empty()) << "replaced even while still open";
    EXPECT_EQ(hosts(*second).size(), 1u);

    first->invalidate();  // not the registered one: nothing changes
    server.reportBlocked(user, "b.test");
    EXPECT_EQ(hosts(*second).size(), 2u);

    second->invalidate();
    server.reportBlocked(user, "c.test");
    EXPECT_EQ(hosts(*second).size(), 2u);

    auto third = registeredApp();
    clock.advance(Duration{5});
    server.reportBlocked(user, "c.test");
    EXPECT_EQ(hosts(*third), std::vector<std::string>{"c.test"});
}

TEST_F(FilterIPCServerTest, OtherProcessesCannotRegister) {
    EXPECT_EQ(service.required.executable, appExecutable);
    auto intruder = service.connect("/usr/bin/python3");
    intruder->deliver(ipc::registerCall(1));
    server.reportBlocked(user, "a.test");
    EXPECT_TRUE(intruder->sent.empty());
    EXPECT_TRUE(intruder->closed);
}

TEST_F(FilterIPCServerTest, UnknownMessagesAreIgnored) {
    auto app = service.connect(appExecutable);
    for (const Json& message : {Json({{"message", "unregister:"}}), Json::array(), Json("register:"),
                                Json({{"message", 1}})})
        app->deliver(message);
    EXPECT_TRUE(app->sent.empty());
    server.reportBlocked(user, "a.test");
    EXPECT_TRUE(app->sent.empty()) << "not registered";
}

TEST_F(FilterIPCServerTest, EachUserHearsOnlyOfTheirOwnFlows) {
    auto alicesApp = registeredApp();
    auto bobsApp = service.connect(appExecutable, bob);
    bobsApp->deliver(ipc::registerCall(1));
    server.reportBlocked(user, "a.test");
    server.reportBlocked(bob, "b.test");
    // Bob's flows start Bob's window only.
    server.reportBlocked(bob, "a.test");
    EXPECT_EQ(hosts(*alicesApp), std::vector<std::string>{"a.test"});
    EXPECT_EQ(hosts(*bobsApp), (std::vector<std::string>{"b.test", "a.test"}));
    // A later registration of one user replaces only that user's application.
    auto alicesSecond = registeredApp();
    clock.advance(Duration{5});
    server.reportBlocked(bob, "c.test");
    server.reportBlocked(user, "c.test");
    EXPECT_EQ(hosts(*bobsApp).back(), "c.test");
    EXPECT_EQ(hosts(*alicesSecond), std::vector<std::string>{"c.test"});
    EXPECT_EQ(hosts(*alicesApp).size(), 1u);
}

TEST_F(FilterIPCServerTest, APeerOfUnknownUserCannotRegister) {
    auto app = service.connect(appExecutable);
    app->peerUser.reset();
    app->deliver(ipc::registerCall(1));
    server.reportBlocked(user, "a.test");
    EXPECT_TRUE(app->sent.empty());
}

TEST_F(FilterIPCServerTest, ADeepOrLongMessageIsLoggedAsABoundedSummary) {
    auto app = service.connect(appExecutable);
    // Deep enough that printing it recursively would exhaust the stack.
    Json deep = Json::array();
    for (int i = 0; i < 200000; ++i) {
        Json outer = Json::array();
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    app->deliver(deep);
    app->deliver(Json({{"message", std::string(100000, 'x') + "\n"}}));
    for (const auto& line : log.lines) EXPECT_LE(line.message.size(), 200u) << line.message.substr(0, 80);
    EXPECT_TRUE(app->sent.empty());
}

TEST_F(FilterIPCServerTest, RememberedHostsStayBounded) {
    auto app = registeredApp();
    const auto many = FilterIPCServer::maxRememberedHosts;
    for (std::size_t i = 0; i < many + 10; ++i) server.reportBlocked(user, "h" + std::to_string(i) + ".test");
    EXPECT_EQ(hosts(*app).size(), many) << "past the bound within one window: not reported";
    clock.advance(Duration{5});
    // Once the window has passed the old entries make room.
    server.reportBlocked(user, "late.test");
    server.reportBlocked(user, "h0.test");
    EXPECT_EQ(hosts(*app).size(), many + 2);
}

TEST(FilterIPCServerManifestTest, NoServiceNameMeansNoListener) {
    FakeClock clock;
    CaptureLog log;
    FakeIpcService service;
    FilterIPCServer server{service, clock, log};
    for (const Json& m : {Json::object(), Json({{"NetworkExtension", "x"}}),
                          Json({{"NetworkExtension", {{"NEMachServiceName", 5}}}})}) {
        server.startListening(ExtensionManifest::fromJson(m));
    }
    EXPECT_TRUE(service.listenedOn.empty());
    EXPECT_TRUE(log.lines.empty());
    server.reportBlocked(user, "a.test");  // filtering goes on; nobody to tell
}

TEST(ExtensionManifestTest, MistypedEntriesKeepTheDefaults) {
    const auto m = ExtensionManifest::fromJson(
        {{"NorvaneWebFilter", {{"applicationExecutable", 3}, {"configurationFolder", ""}, {"queue", 70000}}}});
    EXPECT_EQ(ExtensionManifest::fromJson({{"NorvaneWebFilter", {{"queue", -1}}}}).queue, 7300);
    EXPECT_FALSE(m.machServiceName);
    EXPECT_EQ(m.applicationExecutable, "");
    EXPECT_EQ(m.configurationFolder, "/var/lib/norvane/webfilter");
    EXPECT_EQ(m.queue, 7300);
    const auto set = ExtensionManifest::fromJson(
        {{"NorvaneWebFilter", {{"configurationFolder", "/tmp/f"}, {"queue", 12}}}});
    EXPECT_EQ(set.configurationFolder, "/tmp/f");
    EXPECT_EQ(set.queue, 12);
}

}  // namespace
}  // namespace norvane
