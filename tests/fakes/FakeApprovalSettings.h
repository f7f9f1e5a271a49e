#pragma once
#include "platform/ApprovalSettings.h"

namespace norvane {

class FakeApprovalSettings final : public ApprovalSettings {
public:
    void open() override { ++opened; }
    int opened = 0;
};

}  // namespace norvane
