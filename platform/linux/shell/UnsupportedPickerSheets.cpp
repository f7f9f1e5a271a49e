/*
 * Refuses every sheet by returning null, and logs an error only the first time.
 */
#include "platform/linux/shell/UnsupportedPickerSheets.h"

namespace norvane {

std::unique_ptr<Sheet> UnsupportedPickerSheets::begin(MainWindow&, PickerSheetView&) {
    if (!said) {
        said = true;
        log.error("cannot show the app and site picker on this desktop: picking is cancelled");
    }
    return nullptr;
}

}  // namespace norvane
