#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FilterActivation.h"
#include "platform/MainLoop.h"
#include "platform/linux/webfilter/ManifestPackagedFilter.h"

namespace norvane {

// Activation through polkit: runs the application's filter installer
// (norvane-webfilter-install, beside the packaged filter) as root with
// pkexec. The installer copies the packaged filter into place, prepares the
// configuration folder and this user's folder in it, and enables and
// (re)starts the filter's systemd unit, or, on a machine without systemd,
// starts the filter itself. needsUserApproval is answered as soon as pkexec
// runs (its authentication prompt is up); the outcome follows pkexec's exit:
// 0 finished, 126 the prompt was dismissed, 127 not authorised, anything
// else the installer failed, with the last line it wrote to stderr.
// An application that already runs as root (tests) runs the installer
// directly and never needs approval. A request submitted while the installer
// runs joins that run (one prompt, one outcome for both) instead of racing it.
// submit() and every answer run on the main loop.
class PolkitFilterActivation final : public FilterActivation {
public:
    // Lives as long as `loop` runs tasks (its answers are posted there).
    // `pkexec`: the program that elevates, by absolute path; by default the
    // system's pkexec, and none for an application that runs as root. Given,
    // it is used even then (tests stand in for pkexec's answers with it).
    PolkitFilterActivation(MainLoop& loop, const ManifestPackagedFilter& package,
                           std::optional<std::string> pkexec = std::nullopt);
    // Waits for the requests still running.
    ~PolkitFilterActivation() override;

    void submit(Answers answers) override;

private:
    // One run of the installer and the requests waiting for its outcome.
    struct Run {
        bool throughPkexec = false;
        std::vector<std::shared_ptr<Answers>> waiting;
    };
    void finished(const std::shared_ptr<Run>& run, bool succeeded, const std::string& error);

    MainLoop& loop;
    std::shared_ptr<Run> running;  // main loop only
    const ManifestPackagedFilter& package;
    std::optional<std::string> pkexec;
    std::mutex lock;  // guards waiters
    std::vector<std::thread> waiters;
};

}  // namespace norvane
