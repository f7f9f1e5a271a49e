#pragma once
#include "platform/ApprovalSettings.h"

namespace norvane {

// The approval of the filter is polkit's authentication prompt, which pkexec
// brings up itself while activation waits: there is no settings page to open.
class PolkitApprovalSettings final : public ApprovalSettings {
public:
    void open() override {}
};

}  // namespace norvane
