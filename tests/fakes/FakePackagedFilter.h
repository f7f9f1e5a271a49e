#pragma once
#include "platform/PackagedFilter.h"

namespace norvane {

// The packaged filter the test describes; nothing when `package` is unset.
class FakePackagedFilter final : public PackagedFilter {
public:
    [[nodiscard]] std::optional<FilterPackage> open() const override { return package; }

    std::optional<FilterPackage> package =
        FilterPackage{"7", "/run/norvane/webfilter.sock", "/usr/libexec/norvane-webfilter/norvane-webfilter"};
};

}  // namespace norvane
