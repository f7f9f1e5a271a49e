#include "app/blocking/BlockingState.h"

#include <cmath>
#include <cstdio>
#include "platform/Json.h"
#include "platform/LocalTime.h"

namespace norvane {
namespace {

using Ordered = nlohmann::ordered_json;

// Thrown inside the decoder only: a value of the wrong type rejects everything.
struct Rejected {};

const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

bool readBool(const Json& object, const char* key, bool fallback) {
    const auto* value = member(object, key);
    if (!value) return fallback;
    if (!value->is_boolean()) throw Rejected{};
    return value->get<bool>();
}

std::string readText(const Json& value) {
    if (!value.is_string()) throw Rejected{};
    return value.get<std::string>();
}

std::vector<std::string> readTexts(const Json& value) {
    if (!value.is_array()) throw Rejected{};
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) out.push_back(readText(item));
    return out;
}

BlockingState::Lists readLists(const Json& value) {
    if (!value.is_object()) throw Rejected{};
    BlockingState::Lists out;
    for (const auto& [key, list] : value.items()) out.emplace(key, readTexts(list));
    return out;
}

AppGroup readGroup(const Json& value) {
    if (!value.is_object()) throw Rejected{};
    const auto* id = member(value, "id");
    const auto* name = member(value, "name");
    const auto* apps = member(value, "apps");
    if (!id || !name || !apps) throw Rejected{};
    AppGroup group{readText(*id), readText(*name), readTexts(*apps), std::nullopt};
    if (const auto* sites = member(value, "sites")) group.sites = readTexts(*sites);
    return group;
}

Ordered listsJson(const BlockingState::Lists& lists) {
    Ordered out = Ordered::object();
    for (const auto& [key, list] : lists) out[key] = list;
    return out;
}

}  // namespace

bool BlockingState::sessionIsRunning(Instant now) const {
    return sessionActive && (!sessionEndsAt || *sessionEndsAt > secondsSince1970(now));
}

std::optional<std::string> encodeBlockingState(const BlockingState& state) {
    Ordered out = Ordered::object();
    out["sessionOn"] = state.sessionOn;
    out["allowed"] = state.allowed;
    Ordered groups = Ordered::array();
    for (const auto& group : state.groups) {
        Ordered item = {{"id", group.id}, {"name", group.name}, {"apps", group.apps}};
        if (group.sites) item["sites"] = *group.sites;
        groups.push_back(std::move(item));
    }
    out["groups"] = std::move(groups);
    out["habitGroups"] = listsJson(state.habitGroups);
    out["days"] = listsJson(state.days);
    out["done"] = listsJson(state.done);
    out["sessionActive"] = state.sessionActive;
    if (state.sessionEndsAt) {
        // JSON has no infinities: such an end cannot be written faithfully.
        if (!std::isfinite(*state.sessionEndsAt)) return std::nullopt;
        out["sessionEndsAt"] = *state.sessionEndsAt;
    }
    out["sitesOn"] = state.sitesOn;
    out["siteMode"] = state.siteMode;
    out["blacklist"] = state.blacklist;
    out["whitelist"] = state.whitelist;
    try {
        return out.dump();
    } catch (const Json::exception&) {  // a text that is not valid UTF-8
        return std::nullopt;
    }
}

std::optional<BlockingState> decodeBlockingState(std::string_view bytes) {
    const Json root = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;
    try {
        BlockingState state;
        state.sessionOn = readBool(root, "sessionOn", false);
        if (const auto* v = member(root, "allowed")) state.allowed = readTexts(*v);
        if (const auto* v = member(root, "groups")) {
            if (!v->is_array()) throw Rejected{};
            for (const auto& item : *v) state.groups.push_back(readGroup(item));
        }
        if (const auto* v = member(root, "habitGroups")) state.habitGroups = readLists(*v);
        if (const auto* v = member(root, "days")) state.days = readLists(*v);
        if (const auto* v = member(root, "done")) state.done = readLists(*v);
        state.sessionActive = readBool(root, "sessionActive", false);
        if (const auto* v = member(root, "sessionEndsAt")) {
            if (!v->is_number()) throw Rejected{};
            const double seconds = v->get<double>();
            if (!std::isfinite(seconds)) throw Rejected{};  // an overflowing literal such as 1e999
            state.sessionEndsAt = seconds;
        }
        state.sitesOn = readBool(root, "sitesOn", false);
        if (const auto* v = member(root, "siteMode")) state.siteMode = readText(*v);
        if (const auto* v = member(root, "blacklist")) state.blacklist = readTexts(*v);
        if (const auto* v = member(root, "whitelist")) state.whitelist = readTexts(*v);
        return state;
    } catch (const Rejected&) {
        return std::nullopt;
    }
}

std::string dayKey(Instant when) {
    const auto local = localTime(when);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.year, local.month, local.day);
    return text;
}

Instant startOfNextDay(Instant when) {
    const auto today = localTime(when);
    CivilTime next{today.year, today.month, today.day + 1, 0, 0, 0, 0};
    if (const auto start = instantFromLocal(next)) return *start;
    // The C library cannot place the date: a day's length from now will do.
    return when + Duration{86400.0};
}

}  // namespace norvane
