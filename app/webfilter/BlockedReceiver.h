#pragma once
#include <functional>
#include <string>

namespace norvane {

// The application's end of FilterAppProtocol: hears each host the filter
// reports blocked. Called on the IPC client's thread; its callback decides
// where the host goes (the controller's hops to the main loop).
class BlockedReceiver {
public:
    explicit BlockedReceiver(std::function<void(const std::string& host)> onBlocked)
        : onBlocked(std::move(onBlocked)) {}

    // "blocked:" with one host name.
    void blocked(const std::string& host) const {
        if (onBlocked) onBlocked(host);
    }

private:
    std::function<void(const std::string& host)> onBlocked;
};

}  // namespace norvane
