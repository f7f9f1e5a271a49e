#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include "app/blocking/AppBlocker.h"
#include "platform/LocalTime.h"
#include "tests/fakes/CaptureLog.h"
#include "tests/fakes/FakeApplicationFolders.h"
#include "tests/fakes/FakeClock.h"
#include "tests/fakes/FakeDayChanges.h"
#include "tests/fakes/FakeMainLoop.h"
#include "tests/fakes/FakePickerSheets.h"
#include "tests/fakes/FakeScriptRunner.h"
#include "tests/fakes/FakeShieldScreens.h"
#include "tests/fakes/FakeWebFilterController.h"
#include "tests/fakes/FakeWorkspace.h"
#include "tests/fakes/MemorySettingsStore.h"
#include "tests/fakes/RecordingWebView.h"
#include "tests/fakes/ScopedTimeZone.h"

namespace norvane {

inline Instant berlin(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    return *instantFromLocal({year, month, day, hour, minute, second, 0});
}

// An AppBlocker over fakes, on 29 March 2026 (a 23-hour day) in Berlin.
class AppBlockerFixture : public ::testing::Test {
protected:
    struct Answer {
        bool answered = false;
        Json value;
        std::optional<std::string> error;
    };

    void start(const std::optional<BlockingState>& stored = std::nullopt) {
        if (stored) settings.setData(BlockingStore::key, *encodeBlockingState(*stored));
        bridge.setWebView(view);
        blocker = AppBlocker::create({loop, clock, log, settings, workspace, screens, scripts, days}, picker, filter, bridge,
                                     [this] { ++windowShown; });
    }

    std::shared_ptr<Answer> call(const std::string& method, const Json& options = Json::object()) {
        auto answer = std::make_shared<Answer>();
        blocker->handle(method, options, Completion([answer](Completion::Answer result) {
                            answer->answered = true;
                            if (auto* value = std::get_if<Json>(&result)) answer->value = *value;
                            else answer->error = std::get<PluginError>(result).message;
                        }));
        return answer;
    }

    [[nodiscard]] BlockingState stored() const {
        return decodeBlockingState(settings.data(BlockingStore::key).value_or("")).value_or(BlockingState{});
    }
    [[nodiscard]] std::vector<std::string> blockingLog() const {
        std::vector<std::string> out;
        for (const auto& line : log.lines)
            if (line.category == "blocking") out.push_back(line.message);
        return out;
    }
    // The panel that carries the heading and buttons, while shown.
    [[nodiscard]] std::shared_ptr<FakeShieldScreens::Record> mainPanel() const {
        for (const auto& record : screens.onScreen())
            if (record->content.heading) return record;
        return nullptr;
    }
    void press(size_t button) {
        const auto panel = mainPanel();
        ASSERT_TRUE(panel && panel->panel && panel->panel->onPress);
        panel->panel->onPress(button);
    }

    ScopedTimeZone zone{"Europe/Berlin"};
    FakeClock clock{berlin(2026, 3, 29, 10)};
    FakeMainLoop loop{clock};
    CaptureLog log;
    MemorySettingsStore settings;
    FakeWorkspace workspace;
    FakeShieldScreens screens;
    FakeScriptRunner scripts;
    FakeDayChanges days;
    FakeApplicationFolders folders;
    FakePickerSheets sheets;
    FakeMainWindow window{MainWindow::Spec{}};
    MainWindow* mainWindow = &window;
    AppPicker picker{[this] { return mainWindow; }, sheets, folders, loop};
    FakeWebFilterController filter;
    Bridge bridge{loop, log};
    std::shared_ptr<RecordingWebView> view = std::make_shared<RecordingWebView>();
    int windowShown = 0;
    std::shared_ptr<AppBlocker> blocker;
};

}  // namespace norvane
