#include "web/WebWindows.h"
#include <string>
#include "platform/Log.h"
#include "platform/Text.h"
#include "web/FailedPage.h"
#include "web/NavigationRules.h"
#include "web/WebAddress.h"

namespace quillora {

namespace {

void openInBrowser(Platform& platform, const Url& url) { platform.workspace().openUrl(url); }

std::string lowercasedScheme(const Url& url) { return lowercased(url.scheme().value_or("")); }

// Links the engine cannot show but the desktop has a handler for: the mail client, the phone.
// They are never the browser's; other schemes are not handed anywhere, since a page could
// start any program that registered one.
bool isHandedToDesktop(const Url& url) {
    std::string scheme = lowercasedScheme(url);
    return scheme == "mailto" || scheme == "tel";
}

bool sameOrigin(const Url& url, const Url& base) {
    return lowercasedScheme(url) == lowercasedScheme(base) && url.host() == base.host() &&
           url.port().value_or(0) == base.port().value_or(0);
}

} // namespace

bool postsFromOutside(const NavigationAction& action, const Url& server) {
    if (action.method == "GET" || !action.url || !action.fromPage) return false;
    if (!isWebAddress(*action.fromPage) || sameOrigin(*action.fromPage, server)) return false;
    return sameOrigin(*action.url, server);
}

void WebWindows::decidePolicyForNavigationAction(WebView& /*view*/, const NavigationAction& action,
                                                 std::function<void(NavigationActionPolicy)> decide) {
    if (postsFromOutside(action, pageURL())) {
        // A form of an outside document (a payment page) sent to the local server would go with
        // the application's sign-in.
        log::info("web", "a form of ", action.fromPage->host().value_or(""), " to the local server was refused");
        return decide(NavigationActionPolicy::Cancel);
    }
    if (action.url && isHandedToDesktop(*action.url)) {
        // The page stays; only a click of the user's own starts the mail client or the phone.
        if (action.targetFrame != TargetFrame::Sub && action.isUserGesture) platform().workspace().openUrl(*action.url);
        return decide(NavigationActionPolicy::Cancel);
    }
    if (action.targetFrame == TargetFrame::Sub) {
        if (!action.url) return decide(NavigationActionPolicy::Cancel);
        if (leavesBridge(*action.url)) return decide(NavigationActionPolicy::Cancel);
        return decide(NavigationActionPolicy::Allow);
    }
    if (action.targetFrame == TargetFrame::Unknown && action.url && leavesBridge(*action.url)) {
        // The frame is not known here. Where the view stops outside documents before they leave,
        // a main-frame one comes back as a failed load (the browser is asked there) and a
        // sub-frame one is not shown. Without that, a GET goes out once and the response decision
        // tells the frames apart; any other method would carry the page's data outside first, so
        // it never leaves and nothing opens.
        if (!action.outsideDocumentsBlocked && action.method != "GET") return decide(NavigationActionPolicy::Cancel);
        return decide(NavigationActionPolicy::Allow);
    }
    if (action.url && leavesBridge(*action.url)) {
        openInBrowser(platform(), *action.url);
        return decide(NavigationActionPolicy::Cancel);
    }
    decide(action.shouldPerformDownload ? NavigationActionPolicy::Download : NavigationActionPolicy::Allow);
}

void WebWindows::decidePolicyForNavigationResponse(WebView& /*view*/, const NavigationResponse& response,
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

void WebWindows::createWebView(WebView& /*view*/, const NavigationAction& action) {
    if (!action.url) return;
    if (isCallPage(*action.url) || leavesBridge(*action.url)) {
        if (browserWindows.spend(action.userInput)) openInBrowser(platform(), *action.url);
        return;
    }
    browserWindows.used(action.userInput);
    showInvoiceWindow(*action.url, action.isUserGesture);
}

bool WebWindows::didFailProvisionalNavigation(WebView& view, const Url& url, const std::string& reason) {
    // An outside main-frame load stopped or failed before its response never reached the
    // response decision: it still belongs in the default browser.
    if (leavesBridge(url)) {
        openInBrowser(platform(), url);
        return true;
    }
    // An address the engine cannot show keeps the page, with its unsaved work.
    if (!isWebAddress(url)) {
        log::info("web", "a ", lowercasedScheme(url), ": address cannot be shown; the page stays");
        return true;
    }
    log::warning("web", "page of ", url.host().value_or(""), " did not load: ", reason);
    view.loadHTMLString(failedPage(url));
    return true;
}

bool WebWindows::allowsAuthenticationChallenge(WebView& /*view*/, const SecurityOrigin& origin) {
    // Only the local server's own origin, and the payment provider's https pages, may ask the
    // user for credentials; anyone else could collect what the user types.
    const Url& base = pageURL();
    if (lowercased(origin.scheme) == base.scheme().value_or("") && origin.host == base.host().value_or("") &&
        origin.port == base.port().value_or(0)) {
        return true;
    }
    std::string address = origin.scheme + "://" + origin.host;
    if (origin.port) address += ":" + std::to_string(origin.port);
    auto url = Url::parse(address + "/");
    if (url && isAllowedAuthOrBillingUrl(*url)) return true;
    log::info("web", "credentials request of ", origin.host, " cancelled");
    return false;
}

} // namespace quillora
