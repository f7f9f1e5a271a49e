/*
 * Accepts only those downloads of one view whose address was announced through expect beforehand,
 * and cancels that view's others. An accepted download gets an Active record, which its signal
 * handlers share: WebKit writes into a private staging file, a failure leaves its text in the
 * record, and the finish has the file saved in the target folder and the outcome reported. The
 * records belong to the active set and are freed either at the finish or by the destructor.
 */
#include "platform/linux/shell/WebKitDownloads.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/shell/DownloadsFolder.h"
#include "platform/linux/system/GObjectPtr.h"
#include "platform/linux/system/XdgFolders.h"

namespace norvane {

// An empty error means success so far, and end relies on that. The staging path stays empty until
// WebKit asks for a destination.
struct WebKitDownloads::Active {
    WebKitDownloads* owner;
    WebKitDownload* download;  // referenced while active
    std::string name;
    std::filesystem::path staging;
    std::string error;
};

namespace {

// $XDG_CACHE_HOME/norvane/downloads, private: a download is written there
// before it is saved under its own name.
std::filesystem::path stagingFile() {
    const auto cache = baseDirectory("XDG_CACHE_HOME", ".cache");
    if (cache.empty()) return {};
    const auto folder = cache / "norvane" / "downloads";
    if (!makePrivateFolder(folder)) return {};
    std::string path = (folder / "download-XXXXXX").string();
    // mkstemp replaces the six X's in place and creates the file readable by its owner alone, so
    // downloads running side by side get different names. Only the name is needed, hence the
    // immediate close.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

}  // namespace

WebKitDownloads::WebKitDownloads(WebKitWebContext* context, WebKitWebView* view,
                                 std::function<std::filesystem::path()> folder, Report report)
    : context(context), view(view), folder(std::move(folder)), report(std::move(report)) {
    using Started = void (*)(WebKitWebContext*, WebKitDownload*, gpointer);
    const Started onStarted = [](WebKitWebContext*, WebKitDownload* download, gpointer data) {
        static_cast<WebKitDownloads*>(data)->start(download);
    };
    startedHandler = g_signal_connect(context, "download-started", G_CALLBACK(onStarted), this);
}

WebKitDownloads::~WebKitDownloads() {
    if (startedHandler && g_signal_handler_is_connected(context, startedHandler))
        g_signal_handler_disconnect(context, startedHandler);
    for (auto* each : std::set<Active*>(active)) {
        // Disconnecting comes before cancelling, because a cancelled download still emits "failed"
        // and "finished", and the latter would have end delete the record this loop is using.
        // Downloads dropped here are not reported.
        g_signal_handlers_disconnect_by_data(each->download, each);
        webkit_download_cancel(each->download);
        if (!each->staging.empty()) ::unlink(each->staging.c_str());
        g_object_unref(each->download);
        delete each;
    }
}

void WebKitDownloads::expect(const std::string& uri) { expected.push_back(uri); }

void WebKitDownloads::start(WebKitDownload* download) {
    // The context announces the downloads of all its views, so those of others are left alone, not
    // cancelled.
    if (webkit_download_get_web_view(download) != view) return;  // another view's
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string uri = raw ? raw : "";
    const auto wanted = std::find(expected.begin(), expected.end(), uri);
    if (uri.empty() || wanted == expected.end()) {
        webkit_download_cancel(download);
        return;
    }
    // One announcement admits one download: an address expected twice is in the list twice and
    // loses one entry here. The comparison is exact, so an address written differently does not
    // match.
    expected.erase(wanted);
    auto* entry = new Active{this, static_cast<WebKitDownload*>(g_object_ref(download)), {}, {}, {}};
    active.insert(entry);

    using Decide = gboolean (*)(WebKitDownload*, gchar*, gpointer);
    const Decide onDecide = [](WebKitDownload* download, gchar* suggested, gpointer data) -> gboolean {
        auto* self = static_cast<Active*>(data);
        self->name = suggested ? suggested : "";
        self->staging = stagingFile();
        if (self->staging.empty()) {
            // Set before cancelling, because onFailed keeps an error that is already there;
            // otherwise the report would carry WebKit's message about the cancellation.
            self->error = "No private folder to receive the download";
            webkit_download_cancel(download);
            return TRUE;
        }
        GCharPtr uri(g_filename_to_uri(self->staging.c_str(), nullptr, nullptr));
        // mkstemp has already created the file, and WebKit fails a download whose destination
        // exists unless overwriting is allowed.
        webkit_download_set_allow_overwrite(download, TRUE);  // the staging file made for it
        webkit_download_set_destination(download, uri.get());
        return TRUE;
    };
    using Failed = void (*)(WebKitDownload*, GError*, gpointer);
    const Failed onFailed = [](WebKitDownload*, GError* error, gpointer data) {
        auto* self = static_cast<Active*>(data);
        if (self->error.empty()) self->error = error && error->message ? error->message : "The download failed";
    };
    using Finished = void (*)(WebKitDownload*, gpointer);
    const Finished onFinished = [](WebKitDownload*, gpointer data) {
        auto* self = static_cast<Active*>(data);
        self->owner->end(self);
    };
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecide), entry);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), entry);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), entry);
}

// "finished" comes after success and after "failed" alike.
void WebKitDownloads::end(Active* entry) {
    // This name serves for failures; after a successful save it gives way to the name the file
    // really got.
    DownloadOutcome outcome{safeFileName(entry->name), {}, entry->error};
    if (outcome.error.empty()) {
        const auto saved = saveAsNewFile(folder(), entry->name, entry->staging);
        if (const auto* path = std::get_if<std::filesystem::path>(&saved)) {
            outcome.path = path->string();
            outcome.name = path->filename().string();
        } else {
            outcome.error = std::get<std::string>(saved);
        }
    }
    // Runs after success and failure alike, so neither a leftover nor a partial file stays in the
    // staging folder.
    if (!entry->staging.empty()) ::unlink(entry->staging.c_str());
    g_signal_handlers_disconnect_by_data(entry->download, entry);
    g_object_unref(entry->download);
    active.erase(entry);
    delete entry;
    // Reporting comes last and uses only the local outcome, so the callback runs when the record
    // is already out of the set and freed.
    if (report) report(outcome);
}

}  // namespace norvane
