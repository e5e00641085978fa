#include <gtest/gtest.h>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include "support/TestNames.h"
#include "support/TestPlatform.h"
#include "unit/web/WiredWindows.h"
#include "web/NavigationRules.h"
#include "web/WebWindows.h"

namespace quillora {
namespace {

Url url(const std::string& text) {
    auto parsed = Url::parse(text);
    if (!parsed) throw std::runtime_error("test URL does not parse: " + text);
    return *parsed;
}

struct UrlCase {
    const char* address;
    bool leaves;
    bool callPage;
    bool authOrBilling;
};

void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << c.address << " leaves=" << c.leaves << " callPage=" << c.callPage << " authOrBilling=" << c.authOrBilling;
}

class UrlRules : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlRules, ClassifyTheAddress) {
    const UrlCase& c = GetParam();
    Url address = url(c.address);
    EXPECT_EQ(leavesBridge(address), c.leaves) << c.address;
    EXPECT_EQ(isCallPage(address), c.callPage) << c.address;
    EXPECT_EQ(isAllowedAuthOrBillingUrl(address), c.authOrBilling) << c.address;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRules,
    ::testing::Values(
        // loopback stays inside on any port and in any letter case
        UrlCase{"http://127.0.0.1:8765/", false, false, false},
        UrlCase{"http://127.0.0.1:9999/anything", false, false, false},
        UrlCase{"https://LOCALHOST:3000/x", false, false, false},
        UrlCase{"HTTP://LocalHost/", false, false, false},
        UrlCase{"http://localhost./", true, false, false},
        UrlCase{"http://127.0.0.2:8765/", true, false, false},
        UrlCase{"http://localhost.example.org/", true, false, false},
        UrlCase{"http://[::1]:8765/", false, false, false},
        UrlCase{"http://[::2]:8765/", true, false, false},
        // the call page: loopback host, exact path, scheme and port not examined
        UrlCase{"http://127.0.0.1:8765/test-call", false, true, false},
        UrlCase{"http://127.0.0.1:8765/test-call/", false, true, false},
        UrlCase{"https://localhost:1/test-call?x=1#y", false, true, false},
        UrlCase{"ftp://LOCALHOST/test-call", false, true, false},
        UrlCase{"http://127.0.0.1:8765/test-call/more", false, false, false},
        UrlCase{"http://127.0.0.1:8765/Test-Call", false, false, false},
        UrlCase{"http://127.0.0.1:8765/test%2Dcall", false, true, false},
        UrlCase{"http://127.0.0.2/test-call", true, false, false},
        // the payment provider, https only, the domain or below it
        UrlCase{"https://stripe.com/", false, false, true},
        UrlCase{"https://checkout.STRIPE.com/pay", false, false, true},
        UrlCase{"https://js.stripe.network/", false, false, true},
        UrlCase{"https://b.stripecdn.com/v3/", false, false, true},
        UrlCase{"http://checkout.stripe.com/", true, false, false},
        UrlCase{"https://notstripe.com/", true, false, false},
        UrlCase{"https://stripe.com.example.org/", true, false, false},
        UrlCase{"https://stripe-files.s3.amazonaws.com/f.pdf", false, false, true},
        UrlCase{"https://files.s3.amazonaws.com/stripe", true, false, false},
        UrlCase{"https://stripe.amazonaws.com.evil.org/", true, false, false},
        UrlCase{"https://stripeamazonaws.com/", true, false, false},
        // non-ASCII hosts: the parser gives their IDNA form, as the engine loads them
        UrlCase{"https://%C3%9CBER-STRIPE.s3.amazonaws.com/", false, false, true},
        UrlCase{"http://\uFF2C\uFF2F\uFF23\uFF21\uFF2C\uFF28\uFF2F\uFF33\uFF34:9/", false, false, false},
        UrlCase{"https://\u00C4RZTE.example/", true, false, false},
        UrlCase{"https://ST\u0154IPE.s3.amazonaws.com/", true, false, false},
        // other schemes are left to the web view
        UrlCase{"mailto:someone@example.org", false, false, false},
        UrlCase{"tel:+4930123456", false, false, false},
        UrlCase{"data:text/html,hello", false, false, false},
        UrlCase{"blob:http://127.0.0.1:8765/1234", false, false, false},
        UrlCase{"about:blank", false, false, false},
        UrlCase{"file:///etc/hosts", false, false, false},
        UrlCase{"ftp://example.org/", false, false, false},
        // http(s) without a host leaves
        UrlCase{"http:///nohost", true, false, false},
        UrlCase{"https:/path-only", true, false, false}),
    [](const auto& row) { return test::rowName(row.index, row.param.address); });

class NavigationDecisions : public ::testing::Test {
protected:
    test::TestPlatform platform;
    std::shared_ptr<WebWindows> app = test::wiredWindows(platform, defaultServerAddress());
    test::TestWebView view{WebViewConfiguration{app.get(), "quillora"}};

    NavigationActionPolicy decideAction(const NavigationAction& action) {
        std::optional<NavigationActionPolicy> answer;
        int calls = 0;
        app->decidePolicyForNavigationAction(view, action, [&](NavigationActionPolicy p) { answer = p; ++calls; });
        EXPECT_EQ(calls, 1);
        return answer.value_or(NavigationActionPolicy::Allow);
    }
    NavigationResponsePolicy decideResponse(const NavigationResponse& response) {
        std::optional<NavigationResponsePolicy> answer;
        int calls = 0;
        app->decidePolicyForNavigationResponse(view, response, [&](NavigationResponsePolicy p) { answer = p; ++calls; });
        EXPECT_EQ(calls, 1);
        return answer.value_or(NavigationResponsePolicy::Allow);
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> result;
        for (const auto& u : platform.work.openedUrls) result.push_back(u.string());
        return result;
    }
};

using Strings = std::vector<std::string>;

TEST_F(NavigationDecisions, MainFrameOutsideOpensTheBrowserAndStays) {
    EXPECT_EQ(decideAction({url("https://example.org/a"), TargetFrame::Main}), NavigationActionPolicy::Cancel);
    EXPECT_EQ(opened(), Strings{"https://example.org/a"});
    // an action without a target frame is treated as the main frame
    EXPECT_EQ(decideAction({url("http://stripe.com/"), TargetFrame::None}), NavigationActionPolicy::Cancel);
    EXPECT_EQ(opened().size(), 2u);
}

TEST_F(NavigationDecisions, SubFrameOutsideIsRefusedSilently) {
    EXPECT_EQ(decideAction({url("https://example.org/"), TargetFrame::Sub}), NavigationActionPolicy::Cancel);
    EXPECT_EQ(decideAction({std::nullopt, TargetFrame::Sub}), NavigationActionPolicy::Cancel);
    EXPECT_EQ(decideAction({url("https://js.stripe.com/v3"), TargetFrame::Sub}), NavigationActionPolicy::Allow);
    EXPECT_EQ(decideAction({url("http://localhost:9/"), TargetFrame::Sub}), NavigationActionPolicy::Allow);
    EXPECT_TRUE(opened().empty());
}

TEST_F(NavigationDecisions, InsideAndOtherSchemesAreAllowedOrDownloaded) {
    for (auto frame : {TargetFrame::Main, TargetFrame::Unknown, TargetFrame::None}) {
        EXPECT_EQ(decideAction({url("http://127.0.0.1:8765/x"), frame}), NavigationActionPolicy::Allow);
        EXPECT_EQ(decideAction({url("about:blank"), frame}), NavigationActionPolicy::Allow);
        EXPECT_EQ(decideAction({url("ftp://example.org/"), frame}), NavigationActionPolicy::Allow);
        EXPECT_EQ(decideAction({std::nullopt, frame}), NavigationActionPolicy::Allow);
        EXPECT_EQ(decideAction({url("http://127.0.0.1:8765/f.pdf"), frame, true}), NavigationActionPolicy::Download);
    }
    EXPECT_TRUE(opened().empty());
}

// The engine names the frame only at the response: an outside GET passes the action stage
// untouched, and the response decides; nothing opens twice.
TEST_F(NavigationDecisions, UnknownFrameDefersOutsideGetToTheResponse) {
    EXPECT_EQ(decideAction({url("https://example.org/a"), TargetFrame::Unknown}), NavigationActionPolicy::Allow);
    EXPECT_TRUE(opened().empty());

    NavigationResponse sub;
    sub.url = url("https://example.org/a");
    sub.isMainFrame = false;
    EXPECT_EQ(decideResponse(sub), NavigationResponsePolicy::Cancel);
    EXPECT_TRUE(opened().empty());

    NavigationResponse main;
    main.url = url("https://example.org/a");
    EXPECT_EQ(decideResponse(main), NavigationResponsePolicy::Cancel);
    EXPECT_EQ(opened(), Strings{"https://example.org/a"});
}

TEST_F(NavigationDecisions, UnknownFrameNeverSendsOtherMethodsOutside) {
    NavigationAction post{url("https://example.org/form"), TargetFrame::Unknown};
    post.method = "POST";
    EXPECT_EQ(decideAction(post), NavigationActionPolicy::Cancel);
    EXPECT_TRUE(opened().empty());
    post.url = url("http://127.0.0.1:8765/form");
    EXPECT_EQ(decideAction(post), NavigationActionPolicy::Allow);
}

// Where the view stops outside documents before they leave, an outside POST goes on to be
// stopped there; its failure, not the action, opens the browser.
TEST_F(NavigationDecisions, BlockedOutsideDocumentsPassTheActionStageInAnyMethod) {
    for (const char* method : {"GET", "POST"}) {
        NavigationAction action{url("https://example.org/form"), TargetFrame::Unknown};
        action.method = method;
        action.outsideDocumentsBlocked = true;
        EXPECT_EQ(decideAction(action), NavigationActionPolicy::Allow) << method;
    }
    EXPECT_TRUE(opened().empty());
}

TEST_F(NavigationDecisions, LinksForTheDesktopKeepThePageAndOpenOnlyOnAClick) {
    struct Case {
        const char* address;
        TargetFrame frame;
        bool gesture;
        bool opens;
    };
    const Case cases[] = {
        {"mailto:praxis@example.org", TargetFrame::Unknown, true, true},
        {"TEL:+4930123456", TargetFrame::Main, true, true},
        {"mailto:praxis@example.org", TargetFrame::Unknown, false, false},
        {"tel:+4930123456", TargetFrame::Sub, true, false},
        {"mailto:x@example.org", TargetFrame::None, false, false},
    };
    Strings expected;
    for (const auto& c : cases) {
        NavigationAction action{url(c.address), c.frame};
        action.isUserGesture = c.gesture;
        EXPECT_EQ(decideAction(action), NavigationActionPolicy::Cancel) << c.address;
        if (c.opens) expected.push_back(c.address);
    }
    EXPECT_EQ(opened(), expected);
}

TEST_F(NavigationDecisions, FailedLoadsGoToTheBrowserKeepThePageOrShowTheFailedPage) {
    struct Case {
        const char* address;
        bool opens;
        bool showsFailedPage;
    };
    const Case cases[] = {
        {"https://unreachable.example/", true, false},
        {"mailto:praxis@example.org", false, false},
        {"x-other-app:run", false, false},
        {"http://127.0.0.1:8765/", false, true},
        {"https://checkout.stripe.com/", false, true},
    };
    Strings expectedOpened;
    size_t pages = 0;
    for (const auto& c : cases) {
        EXPECT_TRUE(app->didFailProvisionalNavigation(view, url(c.address), "test")) << c.address;
        if (c.opens) expectedOpened.push_back(c.address);
        if (c.showsFailedPage) ++pages;
        ASSERT_EQ(view.htmlLoads.size(), pages) << c.address;
        if (c.showsFailedPage) {
            const std::string& page = view.htmlLoads.back();
            EXPECT_NE(page.find("Neu laden"), std::string::npos) << c.address;
            EXPECT_NE(page.find(std::string("href=\"") + c.address + "\""), std::string::npos) << c.address;
        }
    }
    EXPECT_EQ(opened(), expectedOpened);
}

TEST_F(NavigationDecisions, TheFailedPageCannotBeTurnedIntoMarkupByItsAddress) {
    app->didFailProvisionalNavigation(view, url("http://127.0.0.1:8765/a\"'<b>?q=</script><script>x()</script>"), "test");
    ASSERT_EQ(view.htmlLoads.size(), 1u);
    const std::string& page = view.htmlLoads[0];
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_EQ(page.find("</script><script>x()"), std::string::npos);
}

TEST_F(NavigationDecisions, OnlyTheLocalServerAndThePaymentProviderMayAskForCredentials) {
    struct Case {
        SecurityOrigin origin;
        bool allowed;
    };
    const Case cases[] = {
        {{"http", "127.0.0.1", 8765}, true},
        {{"https", "checkout.stripe.com", 0}, true},
        {{"https", "stripe-files.s3.amazonaws.com", 0}, true},
        {{"http", "127.0.0.1", 8766}, false},
        {{"http", "localhost", 8765}, false},
        {{"http", "127.0.0.2", 8765}, false},
        {{"http", "checkout.stripe.com", 0}, false},
        {{"https", "example.org", 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app->allowsAuthenticationChallenge(view, c.origin), c.allowed)
            << c.origin.scheme << "://" << c.origin.host << ":" << c.origin.port;
    }
}

struct ResponseCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool isHttp;
    bool canShow;
    NavigationResponsePolicy expected;
};

TEST_F(NavigationDecisions, ResponseTable) {
    using P = NavigationResponsePolicy;
    const std::vector<ResponseCase> cases = {
        {"attachment with name", {{"Content-Disposition", "attachment; filename=\"r.pdf\""}}, true, true, P::Download},
        {"attachment in capitals", {{"Content-Disposition", "ATTACHMENT"}}, true, true, P::Download},
        {"lower-case header name", {{"content-disposition", "Attachment"}}, true, true, P::Download},
        {"exact name wins over lower-case", {{"content-disposition", "attachment"}, {"Content-Disposition", "inline"}}, true, true, P::Allow},
        {"other spelling is not looked up", {{"CONTENT-DISPOSITION", "attachment"}}, true, true, P::Allow},
        {"inline, displayable", {{"Content-Disposition", "inline; filename=a.pdf"}}, true, true, P::Allow},
        {"inline, not displayable", {{"Content-Disposition", "inline"}}, true, false, P::Download},
        {"no header, not displayable", {}, true, false, P::Download},
        {"non-HTTP ignores headers", {{"Content-Disposition", "attachment"}}, false, true, P::Allow},
        {"non-HTTP, not displayable", {}, false, false, P::Download},
    };
    for (const auto& c : cases) {
        NavigationResponse response;
        response.url = url("http://127.0.0.1:8765/doc");
        response.isHttp = c.isHttp;
        response.headers = c.headers;
        response.canShowMimeType = c.canShow;
        EXPECT_EQ(decideResponse(response), c.expected) << c.name;
    }
    EXPECT_TRUE(opened().empty());
}

TEST_F(NavigationDecisions, NewWindowsGoToTheBrowserOrTheInvoiceWindow) {
    // Each after a press of the user's own (see BrowserWindowsOpenOncePerPress).
    NavigationAction call{url("http://127.0.0.1:8765/test-call/"), TargetFrame::None};
    call.userInput = 1;
    NavigationAction outside{url("https://example.org/x"), TargetFrame::None};
    outside.userInput = 2;
    app->createWebView(view, call);
    app->createWebView(view, outside);
    app->createWebView(view, {std::nullopt, TargetFrame::None});
    EXPECT_EQ(opened(), (Strings{"http://127.0.0.1:8765/test-call/", "https://example.org/x"}));
    EXPECT_EQ(app->current(WindowKind::Invoice), nullptr);

    // Only web addresses open a window: scripts, files and data would run or show under the
    // local server's origin.
    for (const char* address : {"javascript:fetch('http://127.0.0.2/')", "file:///etc/os-release",
                                "data:text/html,<script>x()</script>", "blob:http://127.0.0.1:8765/1",
                                "about:blank", "mailto:praxis@example.org"}) {
        app->createWebView(view, {url(address), TargetFrame::None});
        EXPECT_EQ(app->current(WindowKind::Invoice), nullptr) << address;
    }
    EXPECT_EQ(opened().size(), 2u);

    app->createWebView(view, {url("http://localhost:8765/rechnung/7"), TargetFrame::None});
    EXPECT_EQ(opened().size(), 2u);
    ASSERT_NE(app->current(WindowKind::Invoice), nullptr);
    ASSERT_NE(app->current(WindowKind::Invoice)->webView(), nullptr);
    auto* invoiceView = dynamic_cast<test::TestWebView*>(app->current(WindowKind::Invoice)->webView());
    ASSERT_NE(invoiceView, nullptr);
    ASSERT_FALSE(invoiceView->loads.empty());
    EXPECT_EQ(invoiceView->loads.back().string(), "http://localhost:8765/rechnung/7");
}

TEST_F(NavigationDecisions, BrowserWindowsOpenOncePerPress) {
    // The user input of each request in turn, and whether it starts the browser.
    struct Step { std::uint64_t userInput; bool opens; };
    const std::vector<Step> steps = {
        {0, false},                // on load, before any press
        {0, false},
        {3, true},  {3, false},    // a click handler opening in a loop: the first only
        {3, false},
        {7, true},                 // the next press
        {5, false},                // an older press of another view does not come back
        {8, true},
        {9, false},                // this press opened the invoice window first (below)
        {10, true},
    };
    size_t expected = 0;
    for (size_t index = 0; index < steps.size(); ++index) {
        NavigationAction action{url("http://127.0.0.2:9000/werbung?" + std::to_string(index)), TargetFrame::None};
        action.userInput = steps[index].userInput;
        if (action.userInput == 9) {
            NavigationAction invoice{url("http://127.0.0.1:8765/rechnung?press"), TargetFrame::None};
            invoice.userInput = 9;
            app->createWebView(view, invoice);
        }
        app->createWebView(view, action);
        if (steps[index].opens) ++expected;
        EXPECT_EQ(opened().size(), expected) << "step " << index;
    }
    // Windows of the local server open with or without a press.
    app->createWebView(view, {url("http://127.0.0.1:8765/rechnung"), TargetFrame::None});
    app->createWebView(view, {url("http://127.0.0.1:8765/termin"), TargetFrame::None});
    ASSERT_NE(app->current(WindowKind::Invoice), nullptr);
    auto* invoiceView = dynamic_cast<test::TestWebView*>(app->current(WindowKind::Invoice)->webView());
    ASSERT_NE(invoiceView, nullptr);
    EXPECT_EQ(invoiceView->loads.size(), 3u);
}

} // namespace
} // namespace quillora
