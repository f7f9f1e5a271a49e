#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "platform/Time.h"

namespace norvane {

// A user's blocking group: applications and sites blocked together.
struct AppGroup {
    std::string id;    // chosen by the page; unique within the groups
    std::string name;
    std::vector<std::string> apps;                   // bundle identifiers
    std::optional<std::vector<std::string>> sites;   // absent and empty both mean no sites

    bool operator==(const AppGroup&) const = default;
};

// Everything the user configured for blocking, plus what the page reports of
// the running focus session and of today's habits.
struct BlockingState {
    using Lists = std::map<std::string, std::vector<std::string>>;

    bool sessionOn = false;               // block applications while a session runs
    std::vector<std::string> allowed;     // applications that stay usable during a session
    std::vector<AppGroup> groups;         // in creation order
    Lists habitGroups;                    // habit id -> ids of the groups it blocks until done
    Lists days;                           // day key -> ids of the habits due that day
    Lists done;                           // day key -> ids of the habits done that day
    bool sessionActive = false;           // the page says a session is running
    std::optional<double> sessionEndsAt;  // seconds since 1970; absent = no end known
    bool sitesOn = false;                 // block websites while a session runs
    std::string siteMode = "blacklist";   // "blacklist" or "whitelist" (taken as stored)
    std::vector<std::string> blacklist;
    std::vector<std::string> whitelist;

    bool operator==(const BlockingState&) const = default;

    // Running: active, and its end (if any) is later than `now`.
    [[nodiscard]] bool sessionIsRunning(Instant now) const;
};

// The stored form: compact UTF-8 JSON with the field names as keys;
// "sessionEndsAt" and a group's "sites" only when present. Nothing when a text
// is not valid UTF-8 (the write is then skipped).
std::optional<std::string> encodeBlockingState(const BlockingState& state);

// Every key optional (null = missing), unknown keys ignored, and any value of
// the wrong type rejects the whole value. Nothing when the bytes are not such a
// value.
std::optional<BlockingState> decodeBlockingState(std::string_view bytes);

// "%04d-%02d-%02d" of the local date of `when` in the machine's time zone.
std::string dayKey(Instant when);

// The start of the local day after the one holding `when`, also on days of 23
// or 25 hours.
Instant startOfNextDay(Instant when);

}  // namespace norvane
