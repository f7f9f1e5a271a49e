#include "app/blocking/BlockingState.h"

#include <cmath>
#include <cstdio>
#include "app/blocking/UnicodeText.h"
#include "platform/Json.h"
#include "platform/LocalTime.h"

namespace norvane {
namespace {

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

// Compact JSON written straight from the state: a state holds tens of
// thousands of texts, and building a document first would copy each of them.
class JsonWriter {
public:
    JsonWriter& key(std::string_view name) {
        separate();
        quoted(name);
        bytes += ':';
        afterKey = true;
        return *this;
    }
    JsonWriter& open(char bracket) {
        separate();
        bytes += bracket;
        first = true;
        return *this;
    }
    JsonWriter& close(char bracket) {
        bytes += bracket;
        first = false;
        return *this;
    }
    JsonWriter& boolean(bool value) {
        separate();
        bytes += value ? "true" : "false";
        return *this;
    }
    JsonWriter& number(double value) {
        separate();
        // JSON has no infinities or NaN: such a value cannot be written faithfully.
        if (!std::isfinite(value)) failed = true;
        else bytes += Json(value).dump();
        return *this;
    }
    JsonWriter& text(std::string_view value) {
        separate();
        quoted(value);
        return *this;
    }
    JsonWriter& texts(const std::vector<std::string>& values) {
        open('[');
        for (const auto& value : values) text(value);
        return close(']');
    }
    JsonWriter& lists(const BlockingState::Lists& lists) {
        open('{');
        for (const auto& [name, values] : lists) key(name).texts(values);
        return close('}');
    }
    // The text, or nothing when a text was not UTF-8 or a number not finite.
    std::optional<std::string> result() && {
        if (failed) return std::nullopt;
        return std::move(bytes);
    }

private:
    void separate() {
        if (afterKey) afterKey = false;
        else if (!first) bytes += ',';
        first = false;
    }
    void quoted(std::string_view value) {
        static constexpr char hex[] = "0123456789abcdef";
        bytes += '"';
        if (!unicode::isUtf8(value)) failed = true;
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                bytes += '\\';
                bytes += c;
            } else if (byte < 0x20) {
                bytes += "\\u00";
                bytes += hex[byte >> 4];
                bytes += hex[byte & 15];
            } else {
                bytes += c;
            }
        }
        bytes += '"';
    }

    std::string bytes;
    bool first = true;
    bool afterKey = false;
    bool failed = false;
};

}  // namespace

bool BlockingState::sessionIsRunning(Instant now) const {
    return sessionActive && (!sessionEndsAt || *sessionEndsAt > secondsSince1970(now));
}

std::optional<std::string> encodeBlockingState(const BlockingState& state) {
    JsonWriter out;
    out.open('{');
    out.key("sessionOn").boolean(state.sessionOn);
    out.key("allowed").texts(state.allowed);
    out.key("groups").open('[');
    for (const auto& group : state.groups) {
        out.open('{');
        out.key("id").text(group.id);
        out.key("name").text(group.name);
        out.key("apps").texts(group.apps);
        if (group.sites) out.key("sites").texts(*group.sites);
        out.close('}');
    }
    out.close(']');
    out.key("habitGroups").lists(state.habitGroups);
    out.key("days").lists(state.days);
    out.key("done").lists(state.done);
    out.key("sessionActive").boolean(state.sessionActive);
    if (state.sessionEndsAt) out.key("sessionEndsAt").number(*state.sessionEndsAt);
    out.key("sitesOn").boolean(state.sitesOn);
    out.key("siteMode").text(state.siteMode);
    out.key("blacklist").texts(state.blacklist);
    out.key("whitelist").texts(state.whitelist);
    out.close('}');
    return std::move(out).result();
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
