#pragma once
#include <vector>

#include "platform/FilterActivation.h"

namespace norvane {

// Keeps each submitted request; the test answers it as the system would.
class FakeFilterActivation final : public FilterActivation {
public:
    void submit(Answers answers) override { requests.push_back(std::move(answers)); }

    Answers& last() { return requests.back(); }

    std::vector<Answers> requests;
};

}  // namespace norvane
