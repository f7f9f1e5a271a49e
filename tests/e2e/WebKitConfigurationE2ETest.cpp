// Who owns what WebKitGTK calls back into: the scheme handler lives as long as
// the context that routes to it, and no message reaches a handler once the
// configuration that installed it is gone, even while WebKit's objects live on.
#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/shell/WebKitWebView.h"

namespace norvane {
namespace {

class SilentSchemeHandler final : public URLSchemeHandler {
public:
    void start(URLSchemeTask&) override {}
    void stop(URLSchemeTask&) override {}
};

TEST(WebKitConfigurationE2ETest, HandlersBelongToTheObjectsThatCallThem) {
    auto configuration = std::make_unique<WebKitConfiguration>("norvane-test://app");
    auto messageState = std::make_shared<int>(0);
    const std::weak_ptr<int> messageWatch = messageState;
    configuration->addScriptMessageHandlerWithReply("norvane", [state = std::move(messageState)](auto, auto) {});
    auto scheme = std::make_shared<SilentSchemeHandler>();
    const std::weak_ptr<URLSchemeHandler> schemeWatch = scheme;
    configuration->setURLSchemeHandler("norvane-test", std::move(scheme));

    // What a web view keeps of the configuration after it is gone.
    GObjectPtr<WebKitWebContext> context(WEBKIT_WEB_CONTEXT(g_object_ref(configuration->context())));
    GObjectPtr<WebKitUserContentManager> manager(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(configuration->contentManager())));
    configuration.reset();

    EXPECT_FALSE(schemeWatch.expired()) << "the context still routes requests to its handler";
    const guint signal = g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
    EXPECT_FALSE(g_signal_has_handler_pending(manager.get(), signal, g_quark_from_string("norvane"), FALSE))
        << "a message would reach a handler whose owner is gone";
    EXPECT_TRUE(messageWatch.expired()) << "the disconnected handler is freed with its connection";
}

}  // namespace
}  // namespace norvane
