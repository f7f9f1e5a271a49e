#pragma once
#include <functional>
#include <string>

namespace norvane {

// Installs (or replaces) the packaged web filter and starts it as a system
// service: the counterpart of a system-extension activation request.
class FilterActivation {
public:
    enum class ReplacementAction { cancel, replace };

    // How a request went. Every answer runs on the main loop, never inside
    // submit(). Exactly one of didFinish or didFail comes, last; before it
    // may come one needsUserApproval and one actionForReplacing.
    struct Answers {
        // A filter of another build is installed: keep it or replace it.
        std::function<ReplacementAction(const std::string& installedBuild, const std::string& packagedBuild)>
            actionForReplacing;
        // The system waits for the user to approve (an authentication prompt is up).
        std::function<void()> needsUserApproval;
        // 0: the filter is installed and running.
        std::function<void(long result)> didFinish;
        // The reason it is not (refused, cancelled, the installer failed).
        std::function<void(const std::string& error)> didFail;
    };

    virtual ~FilterActivation() = default;
    // Starts one request; nothing is awaited. Requests may overlap.
    virtual void submit(Answers answers) = 0;
};

}  // namespace norvane
