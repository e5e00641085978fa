#include <string>
#include "app/AppDelegate.h"
#include "app/Configuration.h"
#include "platform/Text.h"

namespace quillora {

namespace {

const std::string loopbackAddress = "127.0.0.1";
const std::string loopbackName = "localhost";
const std::string callTestPath = "/test-call";

bool isLoopbackHost(const std::string& lowercasedHost) {
    return lowercasedHost == loopbackAddress || lowercasedHost == loopbackName;
}

std::string lowercasedHost(const Url& url) { return lowercased(url.host().value_or("")); }

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host is the domain itself or lies below it; "notstripe.com" is another registered domain.
bool isDomainOrBelow(const std::string& host, const std::string& domain) {
    return host == domain || endsWith(host, "." + domain);
}

void openInBrowser(Platform& platform, const Url& url) { platform.workspace().openUrl(url); }

} // namespace

bool AppDelegate::isAllowedAuthOrBillingUrl(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    if (lowercased(*scheme) != "https") return false;
    std::string host = lowercasedHost(url);
    for (const char* domain : config::paymentDomains) {
        if (isDomainOrBelow(host, domain)) return true;
    }
    return host.find(config::providerWord) != std::string::npos &&
           endsWith(host, std::string(".") + config::cloudStorageDomain);
}

bool AppDelegate::leavesBridge(const Url& url) {
    auto scheme = url.scheme();
    if (!scheme) return false;
    std::string lowered = lowercased(*scheme);
    if (lowered != "http" && lowered != "https") return false;
    if (isLoopbackHost(lowercasedHost(url))) return false;
    return !isAllowedAuthOrBillingUrl(url);
}

bool AppDelegate::isCallPage(const Url& url) {
    if (!isLoopbackHost(lowercasedHost(url))) return false;
    return url.path() == callTestPath;
}

void AppDelegate::decidePolicyForNavigationAction(WebView& /*view*/, const NavigationAction& action,
                                                  std::function<void(NavigationActionPolicy)> decide) {
    if (action.targetFrame == TargetFrame::Sub) {
        if (!action.url) return decide(NavigationActionPolicy::Cancel);
        if (leavesBridge(*action.url)) return decide(NavigationActionPolicy::Cancel);
        return decide(NavigationActionPolicy::Allow);
    }
    if (action.targetFrame == TargetFrame::Unknown && action.url && leavesBridge(*action.url)) {
        // The engine names the frame only once the answer arrives, so an outside GET goes out once
        // and the response decision opens the browser (main frame) or refuses it (sub-frame).
        // Any other method would carry the page's data outside before the frame is known: it
        // never leaves, and nothing opens.
        if (action.method != "GET") return decide(NavigationActionPolicy::Cancel);
        return decide(NavigationActionPolicy::Allow);
    }
    if (action.url && leavesBridge(*action.url)) {
        openInBrowser(platform(), *action.url);
        return decide(NavigationActionPolicy::Cancel);
    }
    decide(action.shouldPerformDownload ? NavigationActionPolicy::Download : NavigationActionPolicy::Allow);
}

void AppDelegate::decidePolicyForNavigationResponse(WebView& /*view*/, const NavigationResponse& response,
                                                    std::function<void(NavigationResponsePolicy)> decide) {
    // The frame-dependent half of the action decision, taken where the frame is known.
    if (response.url && leavesBridge(*response.url)) {
        if (response.isMainFrame) openInBrowser(platform(), *response.url);
        return decide(NavigationResponsePolicy::Cancel);
    }
    if (response.isHttp) {
        const std::string* disposition = nullptr;
        for (const auto& [name, value] : response.headers) {
            if (name == "Content-Disposition") { disposition = &value; break; }
        }
        if (!disposition) {
            for (const auto& [name, value] : response.headers) {
                if (name == "content-disposition") { disposition = &value; break; }
            }
        }
        if (disposition && lowercased(*disposition).find("attachment") != std::string::npos) {
            return decide(NavigationResponsePolicy::Download);
        }
    }
    decide(response.canShowMimeType ? NavigationResponsePolicy::Allow : NavigationResponsePolicy::Download);
}

void AppDelegate::createWebView(WebView& /*view*/, const NavigationAction& action) {
    if (!action.url) return;
    if (isCallPage(*action.url) || leavesBridge(*action.url)) {
        openInBrowser(platform(), *action.url);
        return;
    }
    showInvoiceWindow(*action.url);
}

bool AppDelegate::didFailProvisionalNavigation(WebView& /*view*/, const Url& url) {
    // An outside main-frame load that failed before its response never reached the response
    // decision: it still belongs in the default browser.
    if (!leavesBridge(url)) return false;
    openInBrowser(platform(), url);
    return true;
}

} // namespace quillora
