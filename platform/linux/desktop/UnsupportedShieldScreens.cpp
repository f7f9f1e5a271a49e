/*
 * Reports an empty list of screens and logs the reason on the first call only.
 */
#include "platform/linux/desktop/UnsupportedShieldScreens.h"

namespace norvane {

std::vector<Screen> UnsupportedShieldScreens::screens() const {
    if (!said) {
        said = true;
        log.error("cannot show shield panels on this desktop: the shield shows nothing");
    }
    return {};
}

}  // namespace norvane
