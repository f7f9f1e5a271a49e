/*
 * Reduces the calling thread's capabilities step by step, starting with the bounding set because
 * dropping from it needs a capability that the later capset may take away. A failure returns at
 * once and leaves the steps before it in effect.
 */
#include "platform/linux/filter/Capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace norvane {

bool keepOnlyCapabilities(std::initializer_list<int> keep, std::string& error) {
    int last = CAP_LAST_CAP;
    // The running kernel may know more capabilities than the headers used for the build, and those
    // have to be dropped too.
    if (std::ifstream in("/proc/sys/kernel/cap_last_cap"); in) in >> last;
    std::uint64_t kept = 0;
    for (const int cap : keep) kept |= std::uint64_t{1} << cap;
    for (int cap = 0; cap <= last && cap < 64; ++cap) {
        if (kept & (std::uint64_t{1} << cap)) continue;
        // EPERM: the bounding set is not ours to change (no CAP_SETPCAP); EINVAL: no such capability.
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM && errno != EINVAL) {
            error = std::string("bounding set: ") + std::strerror(errno);
            return false;
        }
    }
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // The 64-bit set is split into two words: capability 12 is bit 12 of the first, capability 38
    // is bit 6 of the second. The inheritable words stay zero.
    data[0].effective = data[0].permitted = static_cast<std::uint32_t>(kept);
    data[1].effective = data[1].permitted = static_cast<std::uint32_t>(kept >> 32);
    if (syscall(SYS_capset, &header, data) != 0) {
        error = std::string("capset: ") + std::strerror(errno);
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("no_new_privs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace norvane
