#include "platform/linux/gtk/webkit/WebKitDownloads.h"
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include "platform/linux/gtk/webkit/WebKitWebView.h"

namespace quillora {

namespace {

// What one download of ours needs; it lives as long as the download object.
struct DownloadState {
    WebViewDelegate* delegate;
    bool cancelledByUs = false;
    bool failed = false;
};

DownloadId identityOf(WebKitDownload* download) { return reinterpret_cast<DownloadId>(download); }

DownloadState* stateOf(gpointer data) { return static_cast<DownloadState*>(data); }

gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedFilename, gpointer data) {
    DownloadState* state = stateOf(data);
    std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)),
                                         [](WebKitDownload* d) { g_object_unref(d); });
    state->delegate->decideDestination(
        identityOf(download), suggestedFilename ? suggestedFilename : "",
        [held, state](std::optional<std::filesystem::path> destination) {
            if (!destination) {
                state->cancelledByUs = true;
                webkit_download_cancel(held.get());
                return;
            }
            // The destination is a file the core has just created for this download; without
            // overwrite the engine would refuse it and delete that file.
            webkit_download_set_allow_overwrite(held.get(), TRUE);
            webkit_download_set_destination(held.get(), destination->c_str());
        });
    return TRUE;
}

void onFailed(WebKitDownload* download, GError* error, gpointer data) {
    DownloadState* state = stateOf(data);
    state->failed = true;
    if (state->cancelledByUs) return;
    state->delegate->downloadDidFail(identityOf(download), error ? error->message : "");
}

void onFinished(WebKitDownload* download, gpointer data) {
    DownloadState* state = stateOf(data);
    // The engine reports a finish after every failure too.
    if (state->failed) return;
    state->delegate->downloadDidFinish(identityOf(download));
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* source = webkit_download_get_web_view(download);
    WebKitView* view = source ? WebKitView::find(source) : nullptr;
    WebViewDelegate* delegate = view ? view->delegate() : nullptr;
    if (!delegate) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState{delegate};
    g_object_set_data_full(G_OBJECT(download), "quillora-download", state,
                           [](gpointer data) { delete stateOf(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), state);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), state);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), state);
    delegate->downloadDidStart(identityOf(download), view->lastUserInput());
}

} // namespace

void connectWebKitDownloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

} // namespace quillora
