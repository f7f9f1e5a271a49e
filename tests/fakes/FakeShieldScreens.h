#pragma once
#include <memory>
#include <optional>
#include <vector>
#include "platform/ShieldPanels.h"

namespace norvane {

// Screens the test sets up; every panel made is recorded, and stays readable
// (and pressable while it lives) after the shield drops it.
class FakeShieldScreens final : public ShieldScreens {
public:
    struct Record {
        Screen screen;
        ShieldPalette palette;
        ShieldContent content;
        bool front = false;
        bool key = false;
        bool orderedOut = false;
        ShieldPanel* panel = nullptr;  // null once the panel is destroyed
    };

    class Panel final : public ShieldPanel {
    public:
        explicit Panel(std::shared_ptr<Record> record) : record(std::move(record)) { this->record->panel = this; }
        ~Panel() override { record->panel = nullptr; }
        void orderFront(bool makeKey) override {
            record->front = true;
            record->key = makeKey;
            record->orderedOut = false;
        }
        void setContent(const ShieldContent& content) override { record->content = content; }
        void orderOut() override {
            record->front = false;
            record->orderedOut = true;
        }

    private:
        std::shared_ptr<Record> record;
    };

    [[nodiscard]] std::vector<Screen> screens() const override { return list; }
    [[nodiscard]] std::optional<Screen> mainScreen() const override { return main; }
    [[nodiscard]] std::unique_ptr<ShieldPanel> makePanel(const Screen& screen, const ShieldPalette& palette,
                                                         const ShieldContent& content) override {
        auto record = std::make_shared<Record>(Record{screen, palette, content});
        made.push_back(record);
        return std::make_unique<Panel>(record);
    }

    // The panels of the latest show(), in the order they were made.
    [[nodiscard]] std::vector<std::shared_ptr<Record>> onScreen() const {
        std::vector<std::shared_ptr<Record>> out;
        for (const auto& record : made)
            if (record->front) out.push_back(record);
        return out;
    }

    std::vector<Screen> list{{"screen-1", 0, 0, 1920, 1080}};
    std::optional<Screen> main = Screen{"screen-1", 0, 0, 1920, 1080};
    std::vector<std::shared_ptr<Record>> made;
};

}  // namespace norvane
