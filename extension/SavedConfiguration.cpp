#include "extension/SavedConfiguration.h"

#include <array>
#include <vector>

namespace norvane {
namespace {

// The four keys of the rules dictionary, in Rules' field order.
constexpr std::array<std::string_view, 4> listKeys = {"blocked", "allowOnly", "browsers", "exempt"};

// Walks the parser's events with a stack of what each open container is:
//   {"enabled": true, "providerConfiguration": {"vendorConfiguration":
//       {"blocked": [...], "allowOnly": [...], ...}}}
// Everything off that path is skipped.
class Reader final : public nlohmann::json_sax<Json> {
public:
    enum class Frame { top, provider, vendor, list, skipped };

    bool null() override { return value(); }
    bool boolean(bool v) override {
        if (at(Frame::top) && lastKey == "enabled") {
            enabled = v;
            return true;
        }
        return value();
    }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (at(Frame::list)) {
            // Stops the parse: a list past the cap is never held whole.
            if (++entries > maxRulesEntries) {
                tooMany = true;
                return false;
            }
            if (auto& list = lists[current]) list->push_back(std::move(text));
            return true;
        }
        return value();
    }

    bool start_object(std::size_t) override {
        Frame frame = Frame::skipped;
        if (stack.empty()) {
            frame = Frame::top;
            isObject = true;
        } else if (at(Frame::top) && lastKey == "providerConfiguration") {
            frame = Frame::provider;
            replaceProvider();
        } else if (at(Frame::provider) && lastKey == "vendorConfiguration") {
            frame = Frame::vendor;
            replaceVendor(true);
        } else {
            value();
        }
        stack.push_back(frame);
        return true;
    }
    bool key(string_t& name) override {
        lastKey = std::move(name);
        return true;
    }
    bool end_object() override {
        stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Frame frame = Frame::skipped;
        if (at(Frame::vendor) && listIndex(lastKey) >= 0) {
            frame = Frame::list;
            current = static_cast<std::size_t>(listIndex(lastKey));
            lists[current].emplace();
        } else {
            value();
        }
        stack.push_back(frame);
        return true;
    }
    bool end_array() override {
        stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool tooMany = false;

    [[nodiscard]] Rules rules() {
        Rules rules;
        if (!isObject || !enabled || !vendor) return rules;
        rules.blocked = std::move(lists[0]).value_or(std::vector<std::string>{});
        rules.allowOnly = std::move(lists[1]);
        rules.browsers = std::move(lists[2]).value_or(std::vector<std::string>{});
        rules.exempt = std::move(lists[3]).value_or(std::vector<std::string>{});
        rules.blockedIndex = HostIndex(rules.blocked);
        if (rules.allowOnly) rules.allowOnlyIndex = HostIndex(*rules.allowOnly);
        rules.exemptIndex = HostIndex(rules.exempt);
        return rules;
    }

private:
    [[nodiscard]] bool at(Frame frame) const { return !stack.empty() && stack.back() == frame; }

    static int listIndex(std::string_view name) {
        for (std::size_t i = 0; i < listKeys.size(); ++i)
            if (listKeys[i] == name) return static_cast<int>(i);
        return -1;
    }

    // A value (or the start of a container) that is not what its place
    // wants: as the whole-document reading would, the later value replaces
    // the earlier one and counts as absent or false.
    bool value() {
        if (at(Frame::list)) {
            lists[current].reset();  // not a list of text
        } else if (at(Frame::top)) {
            if (lastKey == "enabled") enabled = false;
            if (lastKey == "providerConfiguration") replaceProvider();
        } else if (at(Frame::provider)) {
            if (lastKey == "vendorConfiguration") replaceVendor(false);
        } else if (at(Frame::vendor)) {
            if (const int i = listIndex(lastKey); i >= 0) lists[static_cast<std::size_t>(i)].reset();
        } else if (stack.empty()) {
            isObject = false;
        }
        return true;
    }

    void replaceProvider() { replaceVendor(false); }
    void replaceVendor(bool present) {
        vendor = present;
        for (auto& list : lists) list.reset();
    }

    std::vector<Frame> stack;
    string_t lastKey;  // the key of the value that comes next
    bool isObject = false;
    bool enabled = false;
    bool vendor = false;
    std::array<std::optional<std::vector<std::string>>, 4> lists;
    std::size_t current = 0;
    std::size_t entries = 0;
};

}  // namespace

std::optional<Rules> rulesFromSavedConfiguration(std::string_view text, bool* tooLarge) {
    Reader reader;
    const bool parsed = Json::sax_parse(text, &reader);
    if (tooLarge) *tooLarge = reader.tooMany;
    if (!parsed) return std::nullopt;
    return reader.rules();
}

}  // namespace norvane
