#include <webkit2/webkit2.h>
#include <memory>
#include "platform/Files.h"
#include "platform/linux/gtk/webkit/WebKitContentRules.h"
#include "platform/linux/gtk/webkit/WebKitDownloads.h"
#include "platform/linux/gtk/webkit/WebKitMemoryPressure.h"
#include "platform/linux/gtk/webkit/WebKitWebView.h"
#include "platform/linux/gtk/webkit/WebKitSandbox.h"
#include "platform/linux/gtk/webkit/WebKitContext.h"
#include "platform/linux/WebProcessMemoryBound.h"

namespace quillora {

namespace {

// One context for the whole application: one network process and one cookie store, so the
// invoice window shares the main window's sign-in. It lives as long as the process.
WebKitWebContext* sharedContext = nullptr;
std::string contextIdentifier = "de.orvik.quillora";
std::unique_ptr<SandboxCheck> sandboxCheck;
std::unique_ptr<WebProcessMemoryBound> memoryBound;

WebKitWebContext* makeContext(const std::string& bundleIdentifier, bool sandboxed) {
    std::string data = (files::dataHome() / bundleIdentifier).string();
    std::string cache = (files::caches() / bundleIdentifier).string();
    g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    releaseWebMemoryOf(manager);
    // An outside document (a payment page in the invoice window) gets none of the local server's
    // cookies for the requests it makes there: the engine's tracking prevention withholds
    // third-party cookies, which its cookie policy alone does not.
    webkit_website_data_manager_set_itp_enabled(manager, TRUE);
    // Web processes run in the bubblewrap sandbox (a dependency of WebKitGTK) wherever it works;
    // it has to be switched on before the first web process starts.
    webkit_web_context_set_sandbox_enabled(context, sandboxed);
    connectWebKitDownloads(context);
    return context;
}

WebKitWebContext* context() {
    if (!sharedContext) {
        if (!sandboxCheck) sandboxCheck = std::make_unique<SandboxCheck>();
        sharedContext = makeContext(contextIdentifier, sandboxCheck->works());
        memoryBound = std::make_unique<WebProcessMemoryBound>(WebProcessMemoryBound::defaultBytes());
    }
    return sharedContext;
}

} // namespace

void setUpWebKit(const std::string& bundleIdentifier) {
    if (sharedContext || sandboxCheck) return;
    contextIdentifier = bundleIdentifier;
    sandboxCheck = std::make_unique<SandboxCheck>("/usr/bin/bwrap", files::caches() / bundleIdentifier / "sandbox-check");
    webKitContentRules::setFolder(files::caches() / bundleIdentifier / "ContentRules");
}

void prepareContentRules(const std::string& rules, std::function<void()> ready) {
    webKitContentRules::request(rules, [ready = std::move(ready)](WebKitUserContentFilter*) {
        if (ready) ready();
    });
}

void checkWebProcessMemoryNow() {
    if (memoryBound) memoryBound->lookNow();
}

std::shared_ptr<WebView> createWebKitWebView(const WebViewConfiguration& configuration) {
    return std::make_shared<WebKitView>(context(), configuration);
}

} // namespace quillora
