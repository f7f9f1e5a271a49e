#pragma once
// Picker sheets on GTK 3: a dialog, modal and transient for the main window
// (380 by 520), drawing a PickerSheetView and forwarding every user action to
// it. Escape and the window manager's close are Cancel, Return is Done (the
// site field's Return adds the site instead). A dialog that goes away by any
// other road (its main window destroyed) also answers Cancel, so the call
// always ends exactly once. Application rows show the icon of their desktop
// entry, filled in after the dialog is up; that loading ends with the dialog,
// whichever way it goes.
#include "platform/PickerSheet.h"

namespace norvane {

class GtkPickerSheets final : public PickerSheets {
public:
    // Nothing when `window` is not a GTK main window.
    [[nodiscard]] std::unique_ptr<Sheet> begin(MainWindow& window, PickerSheetView& view) override;
};

}  // namespace norvane
