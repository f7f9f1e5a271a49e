#pragma once
// A connection to Sway's IPC socket ($SWAYSOCK): one request at a time,
// answered before the next (the replies are small and quick; a reply that
// does not come within a second counts as none). Sway names its socket after
// its own process id, so after a sway restart $SWAYSOCK names a socket that is
// gone: the new one is looked for in the same folder (sway-ipc.<uid>.<pid>.sock,
// the newest that answers).
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/wlroots/SwayMessages.h"

namespace norvane {

class SwayIpc {
public:
    // Nothing when $SWAYSOCK is unset: the compositor is not sway.
    static std::optional<SwayIpc> fromEnvironment();
    explicit SwayIpc(std::string socketPath) : path(std::move(socketPath)) {}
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
    int socket = -1;
};

}  // namespace norvane
