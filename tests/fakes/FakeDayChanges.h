#pragma once
#include <functional>
#include "platform/DayChanges.h"

namespace norvane {

// A day change the test announces.
class FakeDayChanges final : public DayChanges {
public:
    void setObserver(std::function<void()> observer) override { onDayChange = std::move(observer); }
    void announce() {
        if (onDayChange) onDayChange();
    }

    std::function<void()> onDayChange;
};

}  // namespace norvane
