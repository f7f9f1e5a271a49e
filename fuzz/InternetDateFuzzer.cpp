// Any text the page sends as a date: parsed to a finite instant or rejected,
// never read past its end.
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/notifications/InternetDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // exact size: ASan sees an over-read
    for (const auto fraction : {norvane::FractionalSeconds::required, norvane::FractionalSeconds::absent}) {
        const auto when = norvane::parseInternetDate(text, fraction);
        if (when && !std::isfinite(norvane::secondsSince1970(*when))) std::abort();
    }
    return 0;
}
