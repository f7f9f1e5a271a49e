#pragma once
// The embedded web view, seen from the application: a configuration prepared
// before the view exists (message handler, user scripts, URL schemes), then the
// view itself (load, evaluate script).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include "platform/Json.h"

namespace norvane {

// The answer to one script message: a value for the page's promise, or an error
// text the page receives as an Error. Exactly one per message.
using ScriptReplyValue = std::variant<Json, std::string>;
using ScriptReply = std::function<void(ScriptReplyValue)>;

// Receives every postMessage of the page on a named handler. `body` is the
// posted value, or nothing when it cannot be read as a JSON-like value.
using ScriptMessageHandler = std::function<void(std::optional<Json> body, ScriptReply reply)>;

struct UserScript {
    enum class InjectionTime { documentStart, documentEnd };
    enum class Frames { mainFrameOnly, allFrames };
    std::string source;
    InjectionTime injectionTime = InjectionTime::documentStart;
    Frames frames = Frames::mainFrameOnly;
};

// One request of a custom URL scheme, answered by calling the did* operations
// in order: response, data, finish; or fail alone.
class URLSchemeTask {
public:
    struct Response {
        int status = 200;
        std::map<std::string, std::string> headers;
    };
    enum class Failure { fileDoesNotExist, readFailed };

    virtual ~URLSchemeTask() = default;
    // The request URL, or nothing when the request has none.
    [[nodiscard]] virtual std::optional<std::string> url() const = 0;
    // The URL's path with its percent-escapes decoded once, as a URL's path
    // accessor reports it ("/assets/app.js").
    [[nodiscard]] virtual std::string path() const = 0;
    virtual void didReceiveResponse(const Response& response) = 0;
    virtual void didReceiveData(std::string bytes) = 0;
    virtual void didFinish() = 0;
    virtual void didFail(Failure failure, const std::string& description) = 0;
};

class URLSchemeHandler {
public:
    virtual ~URLSchemeHandler() = default;
    virtual void start(URLSchemeTask& task) = 0;
    virtual void stop(URLSchemeTask& task) = 0;
};

class WebViewConfiguration {
public:
    virtual ~WebViewConfiguration() = default;
    // The page posts with window.webkit.messageHandlers.<name>.postMessage(body)
    // and receives a promise settled by the reply. Only the top frame of a page
    // of the configuration's application origin (WebViewFactory) reaches the
    // handler: a page of another origin is answered with an error, and a
    // frame inside a page has no such handler at all.
    virtual void addScriptMessageHandlerWithReply(const std::string& name, ScriptMessageHandler handler) = 0;
    virtual void addUserScript(const UserScript& script) = 0;
    virtual void setURLSchemeHandler(const std::string& scheme, std::shared_ptr<URLSchemeHandler> handler) = 0;
    virtual void setMediaPlaybackRequiresUserAction(bool required) = 0;
};

// A navigation about to start in any frame of the view (a link, a script, a
// form, a redirect, a load the application or a drop asks for), or a request
// for a new window (a link with a target, window.open).
struct NavigationAction {
    std::string url;
    bool userGesture = false;  // the user's click or key press started it
    bool newWindow = false;
};

// `download` saves what the navigation leads to as a file in the user's
// downloads folder instead of showing it (an <a download> of the page's own).
enum class NavigationActionPolicy { allow, cancel, download };

// How a download the view took on ended: saved under `path` (a new file,
// never one that was there before), or not saved, with `error` saying why.
struct DownloadOutcome {
    std::string name;  // the file name the page suggested
    std::string path;  // empty when nothing was saved
    std::string error;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual void load(const std::string& url) = 0;
    // Runs a script in the page's main frame; its result is ignored.
    virtual void evaluateJavaScript(const std::string& script) = 0;
    // Decides every navigation before it starts. A new window is never made,
    // whatever the answer. Unset: only pages of the application origin load.
    std::function<NavigationActionPolicy(const NavigationAction&)> decidePolicyForNavigationAction;
    // Told once for every download a navigation was answered `download` for.
    // Any other download (one nobody here decided on) is cancelled unsaved.
    std::function<void(const DownloadOutcome&)> downloadFinished;
};

// Makes configurations and the views built from them.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    // `appOrigin` ("scheme://host") is the origin of the application's own
    // pages, the only ones whose script messages are heard.
    [[nodiscard]] virtual std::unique_ptr<WebViewConfiguration> makeConfiguration(const std::string& appOrigin) = 0;
    // Consumes the configuration: it cannot be changed once a view uses it.
    [[nodiscard]] virtual std::shared_ptr<WebView> makeWebView(std::unique_ptr<WebViewConfiguration> configuration) = 0;
};

}  // namespace norvane
