#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace norvane {

// The owner of a socket (a login user); each user's rules apply to that
// user's flows only.
using UserId = std::uint32_t;

// What the filter knows of one network flow when it is asked for a verdict.
// Every item may be missing.
struct FilterFlow {
    bool isSocketFlow = false;
    std::optional<int> socketProtocol;      // IP protocol number: 6 TCP, 17 UDP
    std::optional<std::string> remotePort;  // decimal text, as "443"
    std::optional<std::string> urlHost;
    std::optional<std::string> remoteHostname;  // may be an address literal
    std::optional<UserId> user;                 // whose rules apply; none: no rules
    // The identifier of the application behind the socket ("org.mozilla.firefox"),
    // or nothing when it cannot be told. Finding it costs system calls, so the
    // filter asks only when a verdict depends on it, and at most once per verdict.
    std::function<std::optional<std::string>()> sourceApplication;
};

enum class NewFlowVerdict { allow, drop, peek };
enum class DataVerdict { allow, drop };

// A peeked flow's outbound bytes are gathered up to this many before judging.
inline constexpr std::size_t peekOutboundBytes = 2048;

// Decides flows; called by the platform's packet filter on its own thread.
class FlowJudge {
public:
    virtual ~FlowJudge() = default;
    virtual NewFlowVerdict handleNewFlow(const FilterFlow& flow) = 0;
    // Only for flows that got NewFlowVerdict::peek; bytes are the first
    // outbound bytes of the flow (at most peekOutboundBytes).
    virtual DataVerdict handleOutboundData(const FilterFlow& flow, std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace norvane
