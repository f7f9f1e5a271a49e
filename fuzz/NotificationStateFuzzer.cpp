// Whatever the notification center finds in its state file, it starts without
// failing, and what it writes back reloads to the same pending, delivered and
// category lists.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "app/notifications/LocalNotificationCenter.h"

namespace {

using namespace norvane;

class InertLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    TimerHandle repeat(Duration, std::function<void()>) override { return std::make_unique<Timer>(); }
    void post(std::function<void()> task) override { task(); }
};

class FixedClock final : public Clock {
public:
    [[nodiscard]] Instant now() const override { return instantFromSeconds(1'780'000'000); }
};

class NullSink final : public LogSink {
public:
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

class Store final : public SettingsStore {
public:
    [[nodiscard]] std::optional<Json> value(std::string_view key) const override {
        const auto it = values.find(std::string(key));
        return it == values.end() ? std::nullopt : std::optional<Json>(it->second);
    }
    void setValue(std::string_view key, Json value) override { values[std::string(key)] = std::move(value); }
    void removeValue(std::string_view key) override { values.erase(std::string(key)); }
    std::map<std::string, Json> values;
};

class NoServer final : public NotificationServer {
public:
    void show(const std::string&, const DesktopNotification&,
              std::function<void(std::optional<std::string>)> completion) override {
        completion(std::string("none"));
    }
    void close(const std::string&) override {}
    void probe(std::function<void(bool)> completion) override { completion(false); }
    [[nodiscard]] bool keepsNotificationsAcrossRestarts() const override { return false; }
};

Json saved(const Json& document) {
    InertLoop loop;
    FixedClock clock;
    NullSink sink;
    NoServer server;
    Store store;
    store.values["notifications"] = document;
    LocalNotificationCenter center(loop, clock, store, server, sink, "/sounds");
    center.save();
    return store.values.at("notifications");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto document = Json::parse(data, data + size, nullptr, false);
    if (document.is_discarded()) return 0;
    const Json once = saved(document);
    if (saved(once) != once) std::abort();
    return 0;
}
