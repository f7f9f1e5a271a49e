#pragma once
#include <optional>
#include <string>

#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/MainWindow.h"
#include "platform/SettingsStore.h"

namespace norvane {

// Keeps a window's frame in the settings under one name as the user leaves it,
// and puts it back at the next start. Moving and resizing arrive as a stream of
// changes, so the frame is written once it has been still for `settleDelay`,
// and at once when the window closes or the application ends.
class FrameAutosave {
public:
    static constexpr Duration settleDelay{0.5};

    // Watches `window` (its onFrameChange and onClose) until destroyed; the
    // window, settings and loop outlive it.
    FrameAutosave(MainWindow& window, SettingsStore& settings, MainLoop& loop, std::string name);
    ~FrameAutosave();
    FrameAutosave(const FrameAutosave&) = delete;
    FrameAutosave& operator=(const FrameAutosave&) = delete;

    // Gives the window the saved frame; centres it when nothing usable was saved.
    void restore();
    // Writes the window's frame now, when it differs from the stored one.
    void save();

    // The frame stored under `name`, or nothing when absent or unusable.
    [[nodiscard]] std::optional<MainWindow::Frame> savedFrame() const;

private:
    void frameChanged();

    MainWindow& window;
    SettingsStore& settings;
    MainLoop& loop;
    std::string name;
    TimerHandle pending;
};

}  // namespace norvane
