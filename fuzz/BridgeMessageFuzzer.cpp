// Any text the page can post gets exactly one reply and never crashes; and a
// well-formed call whose title holds any UTF-16 text the page can make (lone
// surrogate halves included, as WebKit writes them) is kept, never refused as
// malformed.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "app/bridge/Bridge.h"
#include "platform/JsonText.h"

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

// A call whose title is the input read as UTF-16 code units, each written as
// a "\\uXXXX" escape, the way the page's JSON carries lone surrogates.
std::string callWithUtf16Title(const uint8_t* data, size_t size) {
    std::string text = R"({"pluginId":"Window","methodName":"setChrome","options":{"title":")";
    char escape[7];
    for (size_t i = 0; i + 1 < size; i += 2) {
        std::snprintf(escape, sizeof escape, "\\u%02x%02x", data[i], data[i + 1]);
        text += escape;
    }
    return text + "\"}}";
}

void runTasks(QueueLoop& loop) {
    while (!loop.tasks.empty()) {
        auto task = std::move(loop.tasks.front());
        loop.tasks.pop_front();
        task();
    }
}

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
    runTasks(loop);
    if (replies != 1) std::abort();

    bool kept = false;
    bridge.didReceiveScriptMessage(parseMessage(callWithUtf16Title(data, size)), [&](ScriptReplyValue answer) {
        kept = std::holds_alternative<Json>(answer);
    });
    runTasks(loop);
    if (!kept) std::abort();
    // Emitting the same text as event data must never break the script either.
    if (auto value = parseMessage(text); value && value->is_object()) bridge.emit(std::string(text.substr(0, 16)), "action", *value, size % 2);
    return 0;
}
