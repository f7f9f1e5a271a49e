#pragma once
// A page's alert, confirm and prompt (and the leave-this-page question) as
// GTK dialogs of the application: titled with the application's name instead
// of WebKit's "JavaScript - <address>", modal to the view's window, Return
// answers yes (or OK), Escape answers no. The page waits for the answer while
// the main loop goes on (no nested loop).
#include <webkit2/webkit2.h>

namespace norvane {

// Answers the view's script dialogs from now on; returns the handler's id.
gulong answerScriptDialogs(WebKitWebView* view);

}  // namespace norvane
