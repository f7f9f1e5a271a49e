#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// A connected screen: its full rectangle in global desktop coordinates.
struct Screen {
    std::string id;  // stable while the screen stays connected
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Screen&) const = default;
};

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// An opaque sRGB colour with one value for a light and one for a dark appearance.
struct AppearanceColour {
    Rgb light;
    Rgb dark;
    bool operator==(const AppearanceColour&) const = default;
};

struct ShieldPalette {
    AppearanceColour background;
    AppearanceColour text;
    AppearanceColour secondaryFill;
    AppearanceColour accentFill;
    AppearanceColour accentText;
};

// What one panel draws: the background colour, and on the main screen a
// heading over a row of buttons (primary buttons in the accent colours).
struct ShieldContent {
    struct Button {
        std::string label;
        bool primary = false;
        bool operator==(const Button&) const = default;
    };
    std::optional<std::string> heading;
    std::vector<Button> buttons;
    bool operator==(const ShieldContent&) const = default;
};

// A borderless panel covering one screen, above ordinary windows, on every
// workspace, without taking focus from other applications unless made key.
class ShieldPanel {
public:
    virtual ~ShieldPanel() = default;
    // Shows the panel; `makeKey` gives it the keyboard (only the main screen's).
    virtual void orderFront(bool makeKey) = 0;
    // Redraws with new content (the panel keeps its place).
    virtual void setContent(const ShieldContent& content) = 0;
    virtual void orderOut() = 0;

    // The button at this index of the content was pressed.
    std::function<void(size_t)> onPress;
    // Escape was pressed while the panel had the keyboard.
    std::function<void()> onEscape;
};

// The connected screens and the panels that cover them.
class ShieldScreens {
public:
    virtual ~ShieldScreens() = default;
    // All connected screens in a stable order.
    [[nodiscard]] virtual std::vector<Screen> screens() const = 0;
    // The screen holding the keyboard focus, or nothing.
    [[nodiscard]] virtual std::optional<Screen> mainScreen() const = 0;
    // A hidden panel covering the screen, drawn with the palette.
    [[nodiscard]] virtual std::unique_ptr<ShieldPanel> makePanel(const Screen& screen, const ShieldPalette& palette,
                                                                 const ShieldContent& content) = 0;

    // A screen was connected or disconnected (on the main thread).
    std::function<void()> onScreensChange;
};

}  // namespace norvane
