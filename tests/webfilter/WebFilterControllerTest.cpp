#include "app/webfilter/WebFilterController.h"

#include <gtest/gtest.h>

#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeApprovalSettings.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeFilterActivation.h"
#include "tests/fakes/FakeFilterPreferences.h"
#include "tests/fakes/FakeIpcClient.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakePackagedFilter.h"
#include "tests/fakes/MemorySettingsStore.h"

namespace norvane {
namespace {

using Status = WebFilterController::Status;

class WebFilterControllerTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    void make() {
        filter = std::make_shared<WebFilterController>(
            WebFilterServices{loop, log, settings, preferences, activation, package, approval, ipc});
        filter->onChange = [this](Status status) { changes.push_back(status); };
        filter->onBlocked = [this](const std::string& host) { blocked.push_back(host); };
        filter->rules = rules;
    }

    void start() {
        filter->start();
        loop.runUntilIdle();
    }
    Status enable() {
        std::optional<Status> answer;
        filter->enable([&](Status status) { answer = status; });
        EXPECT_TRUE(answer);
        return answer.value_or(Status::off);
    }
    void apply() {
        filter->apply();
        loop.runUntilIdle();
    }
    // The system says the last request finished; the controller configures.
    void finishActivation() {
        activation.last().didFinish(0);
        loop.runUntilIdle();
    }
    // Starts with a saved, enabled filter of the packaged build.
    void startOn() {
        preferences.setOn(rules);
        settings.setValue(WebFilterController::versionKey, "7");
        start();
        ASSERT_EQ(filter->status(), Status::on);
    }
    [[nodiscard]] bool pendingFlag() const { return settings.values.count(WebFilterController::pendingKey) != 0; }
    [[nodiscard]] bool logged(const std::string& message, LogLevel level) const {
        for (const auto& line : log.lines)
            if (line.message == message && line.level == level && line.category == "webfilter") return true;
        return false;
    }

    Json rules = {{"blocked", {"example.com"}}, {"exempt", {"norvane.invalid"}}};
    FakeClock clock;
    FakeMainLoop loop{clock};
    CaptureLog log;
    MemorySettingsStore settings;
    FakeFilterPreferences preferences{loop};
    FakeFilterActivation activation;
    FakePackagedFilter package;
    FakeApprovalSettings approval;
    FakeIpcClient ipc;
    std::shared_ptr<WebFilterController> filter;
    std::vector<Status> changes;
    std::vector<std::string> blocked;
};

TEST_F(WebFilterControllerTest, FirstLaunchStaysOffAndAsksNothing) {
    start();
    EXPECT_EQ(filter->status(), Status::off);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(activation.requests.empty());
    EXPECT_TRUE(ipc.connections.empty());
}

TEST_F(WebFilterControllerTest, EnableWhenOnAnswersOnAndAsksNothing) {
    startOn();
    const int writes = settings.writes;
    EXPECT_EQ(enable(), Status::on);
    EXPECT_EQ(settings.writes, writes);
    EXPECT_TRUE(activation.requests.empty());
}

TEST_F(WebFilterControllerTest, EnableFromOffInstallsConfiguresAndConnects) {
    start();
    EXPECT_EQ(enable(), Status::pending);
    EXPECT_EQ(changes, std::vector{Status::pending});
    EXPECT_EQ(settings.values[WebFilterController::pendingKey], Json(true));
    ASSERT_EQ(activation.requests.size(), 1u);
    EXPECT_EQ(activation.last().actionForReplacing("6", "7"), FilterActivation::ReplacementAction::replace);

    activation.last().needsUserApproval();
    EXPECT_EQ(approval.opened, 1);
    EXPECT_TRUE(logged("needs approval", LogLevel::notice));
    EXPECT_EQ(filter->status(), Status::pending);

    finishActivation();
    EXPECT_TRUE(logged("activated (0)", LogLevel::notice));
    EXPECT_EQ(filter->status(), Status::on);
    EXPECT_EQ(changes, (std::vector{Status::pending, Status::on}));
    EXPECT_FALSE(pendingFlag());
    EXPECT_EQ(settings.values[WebFilterController::versionKey], Json("7"));
    // The configuration the filter reads: enabled, named, carrying the rules.
    EXPECT_EQ(preferences.saved.toJson(),
              (Json{{"enabled", true},
                    {"displayName", "Norvane"},
                    {"providerConfiguration",
                     {{"filterSockets", true}, {"filterPackets", false}, {"vendorConfiguration", rules}}}}));
    EXPECT_EQ(filter->savedRules(), rules);
    ASSERT_EQ(ipc.connections.size(), 1u);
    EXPECT_EQ(ipc.endpoints[0], "/run/norvane/webfilter.sock");
    EXPECT_EQ(ipc.requirements[0].user, 0u);
    EXPECT_EQ(ipc.requirements[0].executable, package.package->executable);
    EXPECT_EQ(ipc.last().sent, std::vector{Json({{"message", "register:"}, {"id", 1}})});
}

TEST_F(WebFilterControllerTest, APendingActivationIsAskedForAgainAtLaunchWithoutOpeningSettings) {
    settings.setValue(WebFilterController::pendingKey, true);
    start();
    EXPECT_EQ(changes, std::vector{Status::pending});
    ASSERT_EQ(activation.requests.size(), 1u);
    activation.last().needsUserApproval();
    EXPECT_EQ(approval.opened, 0);
    EXPECT_TRUE(ipc.connections.empty());
}

TEST_F(WebFilterControllerTest, AFilterOfAnotherBuildIsReplacedOnce) {
    const struct {
        std::optional<std::string> stored, packaged;
        bool replaced;
        const char* logged;
    } cases[] = {
        {"7", "7", false, nullptr},
        {std::nullopt, std::nullopt, false, nullptr},
        {std::nullopt, "7", true, "replacing the filter with build 7"},
        {"6", "7", true, "replacing the filter with build 7"},
        {"7", std::nullopt, true, "replacing the filter with build ?"},
    };
    for (const auto& c : cases) {
        settings.values.clear();
        activation.requests.clear();
        ipc.connections.clear();
        log.lines.clear();
        preferences.setOn(rules);
        if (c.stored) settings.setValue(WebFilterController::versionKey, *c.stored);
        package.package->build = c.packaged;
        make();
        start();
        const auto label = c.stored.value_or("-") + " -> " + c.packaged.value_or("-");
        EXPECT_EQ(filter->status(), Status::on) << label;
        EXPECT_EQ(activation.requests.size(), c.replaced ? 1u : 0u) << label;
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged, LogLevel::notice)) << label;
        }
        EXPECT_EQ(ipc.connections.size(), 1u) << label << ": connects to the running filter either way";
        if (c.replaced) {
            activation.last().needsUserApproval();
            EXPECT_EQ(approval.opened, 0) << label;
            finishActivation();
            EXPECT_EQ(settings.value(WebFilterController::versionKey),
                      c.packaged ? std::optional<Json>(*c.packaged) : std::nullopt)
                << label;
        }
    }
}

TEST_F(WebFilterControllerTest, AFailedActivationTurnsOffAndLeavesNoPendingFlag) {
    settings.setValue(WebFilterController::pendingKey, true);
    start();
    ASSERT_EQ(filter->status(), Status::pending);
    activation.last().didFail("Request dismissed");
    EXPECT_EQ(filter->status(), Status::off);
    EXPECT_FALSE(pendingFlag());
    EXPECT_TRUE(logged("activation failed: Request dismissed", LogLevel::error));

    // The same while on (a replacement refused): off, too.
    package.package->build = "8";
    make();
    changes.clear();
    startOn();
    activation.last().didFail("Request cancelled");
    EXPECT_EQ(filter->status(), Status::off);
    EXPECT_EQ(changes, (std::vector{Status::on, Status::off}));
    // And the line to the filter is not made again once it drops.
    ipc.last().close("Connection reset by peer");
    loop.runUntilIdle();
    const auto lines = ipc.connections.size();
    loop.advance(Duration{600});
    EXPECT_EQ(ipc.connections.size(), lines);
}

TEST_F(WebFilterControllerTest, TwoQuickFinishesConfigureOnce) {
    start();
    enable();
    activation.last().didFinish(0);
    activation.last().didFinish(1);
    loop.runUntilIdle();
    EXPECT_EQ(preferences.saves, 1);
    EXPECT_EQ(changes, (std::vector{Status::pending, Status::on}));
    // Once done, a later finish configures again.
    activation.last().didFinish(0);
    loop.runUntilIdle();
    EXPECT_EQ(preferences.saves, 2);
}

TEST_F(WebFilterControllerTest, AConfigureFailureEndsInWhatTheRefreshFinds) {
    // Nothing is saved and saving fails: off, told even though nothing was on.
    start();
    enable();
    preferences.saveError = "No space left on device";
    finishActivation();
    EXPECT_TRUE(logged("configure failed: No space left on device", LogLevel::error));
    EXPECT_EQ(filter->status(), Status::off);
    EXPECT_EQ(changes, (std::vector{Status::pending, Status::off}));
    EXPECT_FALSE(pendingFlag());
    EXPECT_TRUE(ipc.connections.empty());

    // An enabled configuration is there after all: on, and never told off.
    changes.clear();
    enable();
    preferences.setOn(rules);
    finishActivation();
    EXPECT_EQ(filter->status(), Status::on);
    EXPECT_EQ(changes, (std::vector{Status::pending, Status::on}));
    // A failure to load, too, is a configure failure.
    preferences.loadError = "corrupted";
    activation.last().didFinish(0);
    loop.runUntilIdle();
    EXPECT_TRUE(logged("configure failed: corrupted", LogLevel::error));
    EXPECT_TRUE(logged("load failed: corrupted", LogLevel::error));
}

TEST_F(WebFilterControllerTest, ApplyWritesChangedRulesOnlyWhileOn) {
    start();
    apply();
    enable();
    apply();
    EXPECT_EQ(preferences.saves, 0) << "off and pending: the rules go out with the configuration";

    finishActivation();
    const int saves = preferences.saves;
    apply();
    EXPECT_EQ(preferences.saves, saves) << "the configuration already holds these rules";

    filter->rules = {{"blocked", {"b.com"}}};
    apply();
    apply();
    EXPECT_EQ(preferences.saves, saves + 1);
    EXPECT_EQ(preferences.saved.provider->vendorConfiguration, filter->rules);
    EXPECT_TRUE(preferences.saved.enabled);
    EXPECT_EQ(filter->savedRules(), filter->rules);
}

TEST_F(WebFilterControllerTest, AFailedSaveIsTriedAgainByTheNextApply) {
    startOn();
    filter->rules = {{"blocked", {"b.com"}}};
    preferences.saveError = "Read-only file system";
    apply();
    EXPECT_TRUE(logged("save failed: Read-only file system", LogLevel::error));
    EXPECT_FALSE(filter->savedRules());
    preferences.saveError.clear();
    preferences.loadError = "unreadable";
    apply();
    EXPECT_TRUE(logged("save failed: unreadable", LogLevel::error));
    preferences.loadError.clear();
    apply();
    EXPECT_EQ(preferences.saved.provider->vendorConfiguration, filter->rules);
    EXPECT_EQ(filter->savedRules(), filter->rules);
}

TEST_F(WebFilterControllerTest, ApplyWithoutProviderConfigurationDoesNothingSilently) {
    startOn();
    preferences.saved.provider.reset();
    const auto lines = log.lines.size();
    filter->rules = {{"blocked", {"b.com"}}};
    apply();
    EXPECT_EQ(preferences.saves, 0);
    EXPECT_EQ(log.lines.size(), lines);
}

TEST_F(WebFilterControllerTest, RulesChangedDuringASaveAreWrittenByTheirOwnApply) {
    startOn();
    filter->rules = {{"blocked", {"b.com"}}};
    filter->apply();
    filter->rules = {{"blocked", {"c.com"}}};
    filter->apply();
    loop.runUntilIdle();
    EXPECT_EQ(preferences.saved.provider->vendorConfiguration, filter->rules);
    EXPECT_EQ(filter->savedRules(), filter->rules);
    // Back to the first set: it differs from what is saved, so it is written.
    filter->rules = {{"blocked", {"b.com"}}};
    apply();
    EXPECT_EQ(preferences.saved.provider->vendorConfiguration, filter->rules);
}

TEST_F(WebFilterControllerTest, ReconnectsOnADoublingScheduleResetByARegistration) {
    startOn();
    ASSERT_EQ(ipc.connections.size(), 1u);
    std::vector<double> waits;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ipc.last().close("Connection refused");
        loop.runUntilIdle();
        const auto before = ipc.connections.size();
        const double start = loop.elapsed().count();
        while (ipc.connections.size() == before && loop.elapsed().count() - start < 1000) loop.advance(Duration{1});
        waits.push_back(loop.elapsed().count() - start);
    }
    EXPECT_EQ(waits, (std::vector<double>{3, 6, 12, 24, 48, 96, 192, 300, 300, 300}));
    EXPECT_TRUE(logged("the filter cannot be reached (Connection refused); trying again in 3 s", LogLevel::notice));
    EXPECT_TRUE(logged("the filter cannot be reached (Connection refused); trying again in 300 s", LogLevel::notice));

    // A reply, even NO, brings the delay back to 3 seconds.
    const Json registration = ipc.last().sent.at(0);
    ipc.last().deliver({{"reply", registration["id"]}, {"value", false}});
    loop.runUntilIdle();
    EXPECT_TRUE(logged("registered with the filter: false", LogLevel::notice));
    EXPECT_EQ(filter->retryDelay(), 3.0);
    ipc.last().close("");
    loop.runUntilIdle();
    loop.advance(Duration{3});
    EXPECT_EQ(ipc.connections.size(), 12u);

}

TEST_F(WebFilterControllerTest, RepliesToOtherCallsAndStrayMessagesAreIgnored) {
    startOn();
    for (int i = 0; i < 2; ++i) {
        ipc.last().close("Connection refused");
        loop.runUntilIdle();
        loop.advance(Duration{100});
    }
    const double delay = filter->retryDelay();
    ipc.last().deliver({{"reply", 99}, {"value", true}});
    ipc.last().deliver({{"message", "blocked:"}, {"host", 42}});
    ipc.last().deliver({{"message", "unknown:"}});
    ipc.last().deliver(Json::array());
    loop.runUntilIdle();
    EXPECT_EQ(filter->retryDelay(), delay);
    EXPECT_TRUE(blocked.empty());
}

TEST_F(WebFilterControllerTest, EveryReportedHostReachesOnBlockedOnTheMainLoop) {
    startOn();
    ipc.last().deliver({{"message", "blocked:"}, {"host", "example.com"}});
    ipc.last().deliver({{"message", "blocked:"}, {"host", "example.com"}});
    EXPECT_TRUE(blocked.empty()) << "not on the client's thread";
    loop.runUntilIdle();
    EXPECT_EQ(blocked, (std::vector<std::string>{"example.com", "example.com"}));

    // A dropped controller ends the reports and the reconnection loop.
    auto line = ipc.connections.back();
    filter.reset();
    line->deliver({{"message", "blocked:"}, {"host", "late.com"}});
    line->close("Connection reset by peer");
    loop.runUntilIdle();
    loop.advance(Duration{600});
    EXPECT_EQ(blocked.size(), 2u);
    EXPECT_EQ(ipc.connections.size(), 1u);
}

TEST_F(WebFilterControllerTest, AReplacedFilterGetsANewLineAfterTheRetryDelay) {
    startOn();
    activation.requests.clear();
    settings.setValue(WebFilterController::versionKey, "6");
    make();
    start();
    ASSERT_EQ(activation.requests.size(), 1u);
    const auto lines = ipc.connections.size();
    finishActivation();
    EXPECT_TRUE(ipc.connections[lines - 1]->closed) << "the old line is closed";
    EXPECT_EQ(ipc.connections.size(), lines) << "connect waits for the old line to go";
    loop.advance(Duration{3});
    EXPECT_EQ(ipc.connections.size(), lines + 1);
}

TEST_F(WebFilterControllerTest, AFilterWithoutAnAddressIsUnreachableAndNotRetried) {
    package.package->machServiceName.reset();
    preferences.setOn(rules);
    settings.setValue(WebFilterController::versionKey, "7");
    start();
    EXPECT_EQ(filter->status(), Status::unreachable);
    EXPECT_TRUE(ipc.connections.empty());
    loop.advance(Duration{600});
    EXPECT_TRUE(ipc.connections.empty());
    package.package.reset();
    make();
    start();
    EXPECT_TRUE(ipc.connections.empty());
    EXPECT_EQ(activation.requests.size(), 1u) << "a stored build and no packaged one: replaced";
}

// The filter process was removed or stopped after it was enabled: the saved
// configuration still says on, the filter does not answer.
TEST_F(WebFilterControllerTest, AFilterThatIsGoneIsUnreachableUntilItAnswersAgain) {
    startOn();
    changes.clear();
    ipc.last().close("No such file or directory");
    loop.runUntilIdle();
    EXPECT_EQ(filter->status(), Status::unreachable);
    EXPECT_EQ(changes, std::vector{Status::unreachable});
    EXPECT_EQ(std::string(WebFilterController::statusText(filter->status())), "unreachable");

    // Still gone at the first two retries (3 s, then 6 s later).
    for (const double wait : {3.0, 6.0}) {
        const auto lines = ipc.connections.size();
        loop.advance(Duration{wait - 0.5});
        EXPECT_EQ(ipc.connections.size(), lines) << "not before " << wait << " s";
        loop.advance(Duration{0.5});
        ASSERT_EQ(ipc.connections.size(), lines + 1) << "a retry after " << wait << " s";
        ipc.last().close("No such file or directory");
        loop.runUntilIdle();
        EXPECT_EQ(filter->status(), Status::unreachable);
    }
    // Rules changed meanwhile reach the configuration the filter reads when it is back.
    filter->rules = {{"blocked", {"later.com"}}};
    apply();
    EXPECT_EQ(preferences.saved.provider->vendorConfiguration, filter->rules);

    // Back at the third retry, 12 s later: it answers, and the status says on.
    loop.advance(Duration{12});
    ASSERT_FALSE(ipc.last().closed);
    const Json registration = ipc.last().sent.at(0);
    ipc.last().deliver({{"reply", registration["id"]}, {"value", true}});
    loop.runUntilIdle();
    EXPECT_EQ(filter->status(), Status::on);
    EXPECT_EQ(changes, (std::vector{Status::unreachable, Status::on}));
    EXPECT_EQ(filter->retryDelay(), 3.0);
}

TEST_F(WebFilterControllerTest, ClosingTheLineOurselvesIsNotUnreachable) {
    startOn();
    changes.clear();
    ipc.last().invalidate();
    loop.runUntilIdle();
    EXPECT_EQ(filter->status(), Status::on);
    EXPECT_TRUE(changes.empty());
}

TEST_F(WebFilterControllerTest, EnablingAnUnreachableFilterInstallsItAgain) {
    startOn();
    activation.requests.clear();
    ipc.last().close("Connection refused");
    loop.runUntilIdle();
    ASSERT_EQ(filter->status(), Status::unreachable);
    EXPECT_EQ(enable(), Status::pending);
    EXPECT_EQ(activation.requests.size(), 1u);
    EXPECT_TRUE(pendingFlag());
    finishActivation();
    EXPECT_EQ(filter->status(), Status::on);
}

TEST_F(WebFilterControllerTest, AnUnreachableFilterStaysSoAtTheNextLaunchUntilItAnswers) {
    startOn();
    ipc.last().close("Connection refused");
    make();
    changes.clear();
    start();
    // The saved configuration says on; the first line fails at once.
    ipc.last().close("Connection refused");
    loop.runUntilIdle();
    EXPECT_EQ(filter->status(), Status::unreachable);
    EXPECT_EQ(changes, (std::vector{Status::on, Status::unreachable}));
}

}  // namespace
}  // namespace norvane
