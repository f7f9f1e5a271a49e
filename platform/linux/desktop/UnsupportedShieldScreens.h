#pragma once
#include "platform/Log.h"
#include "platform/ShieldPanels.h"

namespace norvane {

// Shield panels where none can be shown yet: no screens are reported, so a
// shield records what it covers and shows nothing. Said once in the log.
class UnsupportedShieldScreens final : public ShieldScreens {
public:
    explicit UnsupportedShieldScreens(LogSink& log) : log(log, "com.wrenfield.app", "blocking") {}

    [[nodiscard]] std::vector<Screen> screens() const override;
    [[nodiscard]] std::optional<Screen> mainScreen() const override { return std::nullopt; }
    [[nodiscard]] std::unique_ptr<ShieldPanel> makePanel(const Screen&, const ShieldPalette&,
                                                         const ShieldContent&) override {
        return nullptr;
    }

private:
    Logger log;
    mutable bool said = false;
};

}  // namespace norvane
