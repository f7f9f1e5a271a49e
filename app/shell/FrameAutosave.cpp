#include "app/shell/FrameAutosave.h"

#include <cmath>

namespace norvane {

namespace {

// Far beyond any screen: a stored number outside this is not a frame.
constexpr double coordinateLimit = 1'000'000;

std::optional<int> coordinate(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value) || std::fabs(value) > coordinateLimit) return std::nullopt;
    return static_cast<int>(std::lround(value));
}

Json frameJson(const MainWindow::Frame& frame) {
    Json json{{"width", frame.width}, {"height", frame.height}};
    if (frame.x && frame.y) {
        json["x"] = *frame.x;
        json["y"] = *frame.y;
    }
    return json;
}

}  // namespace

FrameAutosave::FrameAutosave(MainWindow& window, SettingsStore& settings, MainLoop& loop, std::string name)
    : window(window), settings(settings), loop(loop), name(std::move(name)) {
    window.onFrameChange = [this] { frameChanged(); };
    window.onClose = [this] { save(); };
}

FrameAutosave::~FrameAutosave() {
    window.onFrameChange = nullptr;
    window.onClose = nullptr;
}

std::optional<MainWindow::Frame> FrameAutosave::savedFrame() const {
    const auto stored = settings.value(name);
    if (!stored || !stored->is_object()) return std::nullopt;
    const auto width = coordinate(*stored, "width");
    const auto height = coordinate(*stored, "height");
    if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    MainWindow::Frame frame{std::nullopt, std::nullopt, *width, *height};
    const auto x = coordinate(*stored, "x");
    const auto y = coordinate(*stored, "y");
    // A position needs both halves.
    if (x && y) {
        frame.x = x;
        frame.y = y;
    }
    return frame;
}

void FrameAutosave::restore() {
    if (const auto frame = savedFrame()) return window.setFrame(*frame);
    window.center();
}

void FrameAutosave::save() {
    pending.reset();
    const auto frame = window.frame();
    if (frame.width <= 0 || frame.height <= 0) return;
    const Json json = frameJson(frame);
    if (settings.value(name) == json) return;
    settings.setValue(name, json);
}

void FrameAutosave::frameChanged() {
    pending = loop.fireAfter(settleDelay, [this] { save(); });
}

}  // namespace norvane
