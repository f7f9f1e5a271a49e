#pragma once
#include <memory>
#include "platform/PickerSheet.h"

namespace norvane {

// Shows sheets nowhere: keeps the view of the open sheet so the test can act
// as the user; knows whether the sheet was ended.
class FakePickerSheets final : public PickerSheets {
public:
    struct State {
        PickerSheetView* view = nullptr;
        MainWindow* window = nullptr;
        int begun = 0;
        int ended = 0;
    };
    class FakeSheet final : public Sheet {
    public:
        explicit FakeSheet(std::shared_ptr<State> state) : state(std::move(state)) {}
        ~FakeSheet() override {
            ++state->ended;
            state->view = nullptr;
        }

    private:
        std::shared_ptr<State> state;
    };

    [[nodiscard]] std::unique_ptr<Sheet> begin(MainWindow& window, PickerSheetView& view) override {
        if (!canShow) return nullptr;
        ++state->begun;
        state->view = &view;
        state->window = &window;
        return std::make_unique<FakeSheet>(state);
    }

    [[nodiscard]] PickerSheetView* view() const { return state->view; }

    bool canShow = true;
    std::shared_ptr<State> state = std::make_shared<State>();
};

}  // namespace norvane
