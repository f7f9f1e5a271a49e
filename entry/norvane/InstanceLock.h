#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Log.h"

namespace norvane {

// One running Norvane per user and data folder. A second launch in the same
// session hands over to the first through the session bus; two sessions of
// one user (two logins, a second X display) have two buses, and both
// instances would write the same settings and notification files over each
// other. So the first instance holds an flock on a file in each folder it
// writes, released by the kernel whenever the process ends, however it ends.
class InstanceLock {
public:
    static constexpr const char* fileName = "instance.lock";

    // Locks every folder's file, making missing folders private. A folder
    // whose lock cannot be taken for another reason than a running instance
    // is logged and left out: a broken lock never keeps the user out.
    InstanceLock(const std::vector<std::filesystem::path>& folders, LogSink& log);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another instance holds a folder; then nothing is held.
    [[nodiscard]] bool held() const { return holder.empty(); }
    // Who holds it ("process 1234 on host"), when not held.
    [[nodiscard]] const std::string& heldBy() const { return holder; }
    // The folder the other instance holds, when not held.
    [[nodiscard]] const std::filesystem::path& contestedFolder() const { return contested; }

private:
    std::vector<int> locks;  // close-on-exec: the web processes never inherit them
    std::string holder;
    std::filesystem::path contested;
};

}  // namespace norvane
