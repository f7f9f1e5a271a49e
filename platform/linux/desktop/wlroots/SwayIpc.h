#pragma once
// A connection to Sway's IPC socket ($SWAYSOCK): one request at a time,
// answered before the next (the replies are small and quick; a request not
// answered in full within two seconds, however the bytes trickle in, counts
// as none). Sway names its socket after its own process id, so after a sway
// restart $SWAYSOCK names a socket that is gone: the new one is looked for in
// the same folder (sway-ipc.<uid>.<pid>.sock, the newest that answers).
//
// Any program of the user can put a socket in that folder or name one in
// $SWAYSOCK, and sway's answers decide which process a window is: a socket is
// used only when the process listening on it (its socket credentials) is
// sway's installed program (executable "sway", vouched).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/wlroots/SwayMessages.h"

namespace norvane {

// Whether the process is sway's installed program.
bool isSwayProcess(pid_t pid);

class SwayIpc {
public:
    // Nothing when $SWAYSOCK is unset: the compositor is not sway.
    static std::optional<SwayIpc> fromEnvironment();
    // Whether the process at the other end of a socket may be believed;
    // isSwayProcess outside tests.
    using PeerCheck = bool (*)(pid_t);
    explicit SwayIpc(std::string socketPath, PeerCheck peerCheck = isSwayProcess)
        : path(std::move(socketPath)), trusted(peerCheck) {}
    ~SwayIpc();
    SwayIpc(SwayIpc&& other) noexcept;
    SwayIpc& operator=(SwayIpc&&) = delete;
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // The views of the tree; nothing when sway cannot be asked.
    std::optional<std::vector<sway::TreeWindow>> tree();
    // Runs a command list (e.g. "[con_id=7] move scratchpad"); whether all succeeded.
    bool run(const std::string& commands);

private:
    std::optional<std::string> request(uint32_t type, const std::string& payload);
    bool connectSocket();
    void disconnect();

    std::string path;
    PeerCheck trusted;
    int socket = -1;
};

}  // namespace norvane
