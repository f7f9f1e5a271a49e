#pragma once
#include "platform/Log.h"
#include "platform/PickerSheet.h"

namespace norvane {

// Picker sheets where none can be shown yet: every sheet fails to begin, so
// the picker answers as if cancelled. Said once in the log.
class UnsupportedPickerSheets final : public PickerSheets {
public:
    explicit UnsupportedPickerSheets(LogSink& log) : log(log, "com.wrenfield.app", "blocking") {}

    [[nodiscard]] std::unique_ptr<Sheet> begin(MainWindow&, PickerSheetView&) override;

private:
    Logger log;
    bool said = false;
};

}  // namespace norvane
