// Any text the page can post gets exactly one reply and never crashes.
#include <cstdlib>
#include <deque>

#include "app/bridge/Bridge.h"
#include "app/bridge/JsonText.h"

namespace {

using namespace norvane;

class QueueLoop final : public MainLoop {
public:
    TimerHandle fireAt(Instant, std::function<void()>) override { return nullptr; }
    TimerHandle fireAfter(Duration, std::function<void()>) override { return nullptr; }
    TimerHandle repeat(Duration, std::function<void()>) override { return nullptr; }
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    std::deque<std::function<void()>> tasks;
};

class NullLog final : public LogSink {
    void write(LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

class Plugin final : public MacPlugin {
public:
    std::string name() const override { return "Window"; }
    std::vector<std::string> methods() const override { return {"setChrome", "fail"}; }
    std::vector<std::string> events() const override { return {"action"}; }
    void handle(const std::string& method, const Json& options, Completion done) override {
        if (method == "fail") return done(PluginError{"Missing id"});
        done(options);
    }
};

class View final : public WebView {
public:
    void load(const std::string&) override {}
    void evaluateJavaScript(const std::string& script) override { size += script.size(); }
    size_t size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QueueLoop loop;
    static NullLog log;
    static Bridge bridge(loop, log);
    static bool registered = [] {
        bridge.registerPlugin(std::make_shared<Plugin>());
        return true;
    }();
    static auto view = std::make_shared<View>();
    (void)registered;
    bridge.setWebView(view);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int replies = 0;
    bridge.didReceiveScriptMessage(parseMessage(text), [&](ScriptReplyValue answer) {
        ++replies;
        if (const auto* value = std::get_if<Json>(&answer)) (void)compactJsonLossy(*value);
    });
    while (!loop.tasks.empty()) {
        auto task = std::move(loop.tasks.front());
        loop.tasks.pop_front();
        task();
    }
    if (replies != 1) std::abort();
    // Emitting the same text as event data must never break the script either.
    if (auto value = parseMessage(text); value && value->is_object()) bridge.emit(std::string(text.substr(0, 16)), "action", *value, size % 2);
    return 0;
}
