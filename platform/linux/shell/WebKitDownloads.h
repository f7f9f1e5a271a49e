#pragma once
// The downloads of one WebKitGTK view.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/WebView.h"

namespace norvane {

// Takes on only the downloads the view's navigation policy asked for (each
// expected address once); any other download of the view, started by
// whatever means, is cancelled before a byte is saved. WebKit writes a taken
// download into a private staging file; once it is complete it is saved as
// a new file in the downloads folder (saveAsNewFile), and the staging file
// goes. Every taken download is reported once, saved or not.
class WebKitDownloads {
public:
    using Report = std::function<void(const DownloadOutcome&)>;
    WebKitDownloads(WebKitWebContext* context, WebKitWebView* view, std::function<std::filesystem::path()> folder,
                    Report report);
    ~WebKitDownloads();
    WebKitDownloads(const WebKitDownloads&) = delete;
    WebKitDownloads& operator=(const WebKitDownloads&) = delete;

    // The next download of `uri` in this view is one the policy decided on.
    void expect(const std::string& uri);

private:
    struct Active;
    void start(WebKitDownload* download);
    void end(Active* active);

    WebKitWebContext* context;
    WebKitWebView* view;
    std::function<std::filesystem::path()> folder;
    Report report;
    gulong startedHandler = 0;
    std::vector<std::string> expected;
    std::set<Active*> active;
};

}  // namespace norvane
