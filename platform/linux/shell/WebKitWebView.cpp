#include "platform/linux/shell/WebKitWebView.h"
#include "platform/linux/shell/DownloadsFolder.h"
#include "platform/linux/shell/GtkScriptDialogs.h"

#include <jsc/jsc.h>
#include <libsoup/soup.h>

#include <cassert>

#include "platform/JsonText.h"
#include "platform/PercentEncoding.h"
#include "platform/linux/system/XdgFolders.h"

namespace norvane {
namespace {

// One request of a custom scheme. WebKit wants the response and body together,
// so the parts are collected and handed over at didFinish.
class WebKitSchemeTask final : public URLSchemeTask {
public:
    explicit WebKitSchemeTask(WebKitURISchemeRequest* request) : request(request) { g_object_ref(request); }
    ~WebKitSchemeTask() override { g_object_unref(request); }

    std::optional<std::string> url() const override {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        if (!uri) return std::nullopt;
        return std::string(uri);
    }

    // WebKit reports the path still percent-encoded; decoding it once gives the
    // path as a URL path accessor reports it.
    std::string path() const override {
        const char* raw = webkit_uri_scheme_request_get_path(request);
        const std::string path = raw ? raw : "";
        return percentDecode(path).value_or(path);
    }

    void didReceiveResponse(const Response& answer) override { response = answer; }
    void didReceiveData(std::string bytes) override { body += std::move(bytes); }

    void didFinish() override {
        auto* bytes = g_bytes_new(body.data(), body.size());
        auto stream = adoptRef(g_memory_input_stream_new_from_bytes(bytes));
        g_bytes_unref(bytes);
        auto answer = adoptRef(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
        webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (const auto type = response.headers.find("Content-Type"); type != response.headers.end())
            webkit_uri_scheme_response_set_content_type(answer.get(), type->second.c_str());
        webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, answer.get());
    }

    void didFail(Failure failure, const std::string& description) override {
        const int code = failure == Failure::fileDoesNotExist ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_FAILED;
        GError* error = g_error_new_literal(G_IO_ERROR, code, description.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

private:
    WebKitURISchemeRequest* request;
    Response response;
    std::string body;
};

constexpr size_t maxPendingBytes = 1 << 20;

// Views with scripts waiting for the end of the current turn of the loop.
std::vector<WebKitView*>& viewsWithPendingScripts() {
    static std::vector<WebKitView*> views;
    return views;
}

// The context owns the handler it routes to: the registration holds a
// reference, dropped when the context goes.
void startSchemeTask(WebKitURISchemeRequest* request, gpointer data) {
    WebKitSchemeTask task(request);
    (*static_cast<std::shared_ptr<URLSchemeHandler>*>(data))->start(task);
}

// Left alone, WebKitGTK keeps the page's storage under a folder named after
// the program name ($XDG_DATA_HOME/com.wrenfield.app); naming the folders
// here keeps the page's habits in Norvane's own folder whatever the process
// is called, so an update or a renamed launcher never loses them.
GObjectPtr<WebKitWebContext> makeWebContext() {
    // Private before WebKit makes them with its own (world-readable) mode.
    makeWebFoldersPrivate();
    auto data = adoptRef(webkit_website_data_manager_new("base-data-directory", webDataFolder().c_str(),
                                                         "base-cache-directory", webCacheFolder().c_str(), nullptr));
    return adoptRef(webkit_web_context_new_with_website_data_manager(data.get()));
}

// The posted value as JSON-like data; nothing for values JSON cannot carry
// (undefined, functions, cycles) and for values nested too deeply.
std::optional<Json> readBody(JSCValue* value) {
    GCharPtr json(jsc_value_to_json(value, 0));
    if (!json) return std::nullopt;
    return parseMessage(json.get());
}

// The script world that holds the real message handlers and their relay.
constexpr const char* messageWorld = "norvane-messages";
constexpr const char* notAllowed = "Not allowed from this page";

std::string replaced(std::string text, std::string_view mark, const std::string& value) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

// Page world, top frame, before the page's own scripts: the handler the page
// posts to. Each call goes to the relay over a channel whose other end only
// the relay holds; a value that cannot be cloned throws at once, as WebKit's
// own postMessage does.
constexpr const char* pageSideScript = R"JS((() => {
  const channel = new MessageChannel();
  const waiting = new Map();
  let next = 0;
  channel.port1.onmessage = ({ data }) => {
    const call = waiting.get(data && data.id);
    if (!call) return;
    waiting.delete(data.id);
    if ("error" in data) call.reject(new Error(data.error));
    else call.resolve(data.value);
  };
  window.postMessage({ norvaneMessageChannel: @NAME@ }, "*", [channel.port2]);
  const webkit = (window.webkit = window.webkit || {});
  const handlers = (webkit.messageHandlers = webkit.messageHandlers || {});
  handlers[@NAME@] = Object.freeze({
    postMessage(body) {
      const id = ++next;
      channel.port1.postMessage({ id, body });
      return new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
    },
  });
})();)JS";

// The message world, top frame: takes the channel its own page's stand-in
// sends (never one from another frame) and passes calls on to the handler,
// only while the page is of the application's origin. The page's scripts
// cannot change what this world sees of `location` or of the event.
constexpr const char* relayScript = R"JS((() => {
  const handler = window.webkit.messageHandlers[@NAME@];
  const allowed = location.origin === @ORIGIN@;
  const take = (event) => {
    if (event.source !== window || !event.data || event.data.norvaneMessageChannel !== @NAME@) return;
    const port = event.ports && event.ports[0];
    if (!port) return;
    window.removeEventListener("message", take, true);
    port.onmessage = ({ data }) => {
      if (!data || typeof data !== "object") return;
      const id = data.id;
      if (!allowed) return port.postMessage({ id, error: @NOT_ALLOWED@ });
      handler.postMessage(data.body).then(
        (value) => port.postMessage({ id, value }),
        (error) => port.postMessage({ id, error: typeof error === "object" && error !== null && "message" in error
                                                   ? String(error.message) : String(error) }));
    };
  };
  window.addEventListener("message", take, true);
})();)JS";

void addScript(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

std::string originText(const char* uri) {
    if (!uri) return {};
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    if (!origin) return {};
    GCharPtr text(webkit_security_origin_to_string(origin));
    webkit_security_origin_unref(origin);
    return text ? text.get() : "";
}

}  // namespace

struct WebKitConfiguration::Handler {
    ScriptMessageHandler handler;
    const WebKitConfiguration* owner;
};

WebKitConfiguration::WebKitConfiguration(std::string origin)
    : appOrigin(originText(origin.c_str())),
      webContext(makeWebContext()),
      manager(adoptRef(webkit_user_content_manager_new())),
      webSettings(adoptRef(webkit_settings_new())) {}

// The manager outlives us inside the web view; messages stop reaching the
// handlers (which the connections own and free as they go).
WebKitConfiguration::~WebKitConfiguration() {
    for (const gulong id : messageHandlers)
        if (g_signal_handler_is_connected(manager.get(), id)) g_signal_handler_disconnect(manager.get(), id);
}

bool WebKitConfiguration::isAppPage(const char* uri) const {
    return !appOrigin.empty() && originText(uri) == appOrigin;
}

void WebKitConfiguration::addScriptMessageHandlerWithReply(const std::string& name, ScriptMessageHandler handler) {
    auto* entry = new Handler{std::move(handler), this};
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), name.c_str(), messageWorld);
    const auto quotedName = jsonStringLiteral(name);
    addScript(manager.get(), replaced(pageSideScript, "@NAME@", quotedName), nullptr);
    addScript(manager.get(),
              replaced(replaced(replaced(relayScript, "@NAME@", quotedName), "@ORIGIN@", jsonStringLiteral(appOrigin)),
                       "@NOT_ALLOWED@", jsonStringLiteral(notAllowed)),
              messageWorld);
    using Signal = gboolean (*)(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    const Signal onMessage = [](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) -> gboolean {
        auto* self = static_cast<Handler*>(data);
        // The relay already refuses other pages; the address the view shows
        // now is checked too, so no message of another page reaches a handler.
        if (!self->owner->view || !self->owner->isAppPage(webkit_web_view_get_uri(self->owner->view))) {
            webkit_script_message_reply_return_error_message(reply, notAllowed);
            return TRUE;
        }
        webkit_script_message_reply_ref(reply);
        auto* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
        self->handler(readBody(value), [reply, context](ScriptReplyValue answer) {
            WebKitView::flushPendingScripts();
            if (const auto* error = std::get_if<std::string>(&answer)) {
                webkit_script_message_reply_return_error_message(reply, error->c_str());
            } else {
                const auto json = std::get<Json>(answer).dump(-1, ' ', false, Json::error_handler_t::replace);
                auto result = adoptRef(jsc_value_new_from_json(context, json.c_str()));
                webkit_script_message_reply_return_value(reply, result.get());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
        return TRUE;
    };
    const auto signal = "script-message-with-reply-received::" + name;
    messageHandlers.push_back(g_signal_connect_data(
        manager.get(), signal.c_str(), G_CALLBACK(onMessage), entry,
        +[](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags(0)));
}

void WebKitConfiguration::addUserScript(const UserScript& script) {
    const auto frames = script.frames == UserScript::Frames::mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                                           : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    const auto time = script.injectionTime == UserScript::InjectionTime::documentStart
                          ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                          : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
    WebKitUserScript* userScript = webkit_user_script_new(script.source.c_str(), frames, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), userScript);
    webkit_user_script_unref(userScript);
}

void WebKitConfiguration::setURLSchemeHandler(const std::string& scheme, std::shared_ptr<URLSchemeHandler> handler) {
    webkit_web_context_register_uri_scheme(webContext.get(), scheme.c_str(), startSchemeTask,
                                           new std::shared_ptr<URLSchemeHandler>(std::move(handler)),
                                           +[](gpointer data) { delete static_cast<std::shared_ptr<URLSchemeHandler>*>(data); });
    // The page's own origin: a secure context like https, so that platform
    // features that need one (media, crypto) behave as in the system browser.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(webContext.get()),
                                                          scheme.c_str());
}

void WebKitConfiguration::setMediaPlaybackRequiresUserAction(bool required) {
    webkit_settings_set_media_playback_requires_user_gesture(webSettings.get(), required);
}

WebKitView::WebKitView(std::unique_ptr<WebKitConfiguration> config,
                       std::function<std::filesystem::path()> downloadsFolder)
    : configuration(std::move(config)) {
    view = adoptRef(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", configuration->context(),
                                                 "user-content-manager", configuration->contentManager(), "settings",
                                                 configuration->settings(), nullptr)));
    configuration->attach(view.get());
    // Transparent page areas show the window's background colour.
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view.get(), &clear);

    // Every navigation of every frame, and every new-window request, is
    // decided here before it starts. A new window is never made: the
    // request is only told, and ignoring it keeps WebKit from asking "create".
    using PolicySignal = gboolean (*)(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    const PolicySignal onPolicy = [](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* self = static_cast<WebKitView*>(data);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        const auto policy =
            self->decide({uri ? uri : "", webkit_navigation_action_is_user_gesture(action) != FALSE, newWindow});
        if (policy == NavigationActionPolicy::allow && !newWindow) {
            webkit_policy_decision_use(decision);
        } else if (policy == NavigationActionPolicy::download && !newWindow && uri) {
            self->downloads->expect(uri);
            webkit_policy_decision_download(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    };
    downloads = std::make_unique<WebKitDownloads>(configuration->context(), view.get(), std::move(downloadsFolder),
                                                  [this](const DownloadOutcome& outcome) {
                                                      if (downloadFinished) downloadFinished(outcome);
                                                  });
    policyHandler = g_signal_connect(view.get(), "decide-policy", G_CALLBACK(onPolicy), this);
    using CreateSignal = GtkWidget* (*)(WebKitWebView*, WebKitNavigationAction*, gpointer);
    const CreateSignal onCreate = [](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
        return nullptr;  // the page never gets a second window
    };
    createHandler = g_signal_connect(view.get(), "create", G_CALLBACK(onCreate), this);
    answerScriptDialogs(view.get());
}

WebKitView::~WebKitView() {
    if (flushSource) g_source_remove(flushSource);
    std::erase(viewsWithPendingScripts(), this);
    // The window may have destroyed the widget, and its handlers, already.
    for (const gulong handler : {createHandler, policyHandler})
        if (handler && g_signal_handler_is_connected(view.get(), handler)) g_signal_handler_disconnect(view.get(), handler);
}

NavigationActionPolicy WebKitView::decide(const NavigationAction& action) const {
    if (decidePolicyForNavigationAction) return decidePolicyForNavigationAction(action);
    return configuration->isAppPage(action.url.c_str()) ? NavigationActionPolicy::allow : NavigationActionPolicy::cancel;
}

void WebKitView::load(const std::string& url) { webkit_web_view_load_uri(view.get(), url.c_str()); }

void WebKitView::evaluateJavaScript(const std::string& script) {
    pending += "try {\n" + script + "\n} catch (e) { console.error(e); }\n";
    // A long burst goes out in slices so no single evaluation grows without bound.
    if (pending.size() > maxPendingBytes) return flush();
    if (flushSource) return;
    viewsWithPendingScripts().push_back(this);
    flushSource = g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitView*>(data);
        self->flushSource = 0;
        self->flush();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void WebKitView::flush() {
    if (flushSource) {
        g_source_remove(flushSource);
        flushSource = 0;
    }
    std::erase(viewsWithPendingScripts(), this);
    if (pending.empty()) return;
    const std::string scripts = std::exchange(pending, {});
    webkit_web_view_evaluate_javascript(view.get(), scripts.c_str(), static_cast<gssize>(scripts.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebKitView::flushPendingScripts() {
    const auto views = viewsWithPendingScripts();
    for (auto* view : views) view->flush();
}

WebKitViewFactory::WebKitViewFactory() : downloadsFolder(userDownloadsFolder) {}

WebKitViewFactory::WebKitViewFactory(std::function<std::filesystem::path()> downloadsFolder)
    : downloadsFolder(std::move(downloadsFolder)) {}

std::unique_ptr<WebViewConfiguration> WebKitViewFactory::makeConfiguration(const std::string& appOrigin) {
    return std::make_unique<WebKitConfiguration>(appOrigin);
}

std::shared_ptr<WebView> WebKitViewFactory::makeWebView(std::unique_ptr<WebViewConfiguration> configuration) {
    auto* webkit = dynamic_cast<WebKitConfiguration*>(configuration.get());
    assert(webkit && "configurations come from this factory");
    configuration.release();
    return std::make_shared<WebKitView>(std::unique_ptr<WebKitConfiguration>(webkit), downloadsFolder);
}

}  // namespace norvane
