#pragma once

namespace norvane {

// Brings forward the place where the user approves the web filter.
class ApprovalSettings {
public:
    virtual ~ApprovalSettings() = default;
    virtual void open() = 0;
};

}  // namespace norvane
