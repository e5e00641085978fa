#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "support/TestPlatform.h"
#include "unit/web/WiredWindows.h"
#include "web/OpenPanelCompletionGuard.h"
#include "web/PageDialogFlood.h"
#include "web/WebWindows.h"

namespace quillora {
namespace {

using Answer = std::optional<std::vector<Url>>;

TEST(OpenPanelCompletionGuard, DeliversExactlyOnce) {
    std::vector<Answer> delivered;
    {
        OpenPanelCompletionGuard guard([&](Answer a) { delivered.push_back(std::move(a)); });
        guard(std::vector<Url>{Url::fromFilePath("/tmp/a.png")});
        guard(std::nullopt);
    }
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0]);
    EXPECT_EQ(delivered[0]->at(0).string(), "file:///tmp/a.png");
}

TEST(OpenPanelCompletionGuard, DroppedUnansweredCancels) {
    std::vector<Answer> delivered;
    { OpenPanelCompletionGuard guard([&](Answer a) { delivered.push_back(std::move(a)); }); }
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FALSE(delivered[0]);
}

class PageDialogs : public ::testing::Test {
protected:
    // Declared first: the recorded panels answer into it when the platform goes away.
    std::vector<Answer> answers;
    test::TestPlatform platform;
    std::shared_ptr<WebWindows> app = test::wiredWindows(platform, defaultServerAddress());
    std::shared_ptr<test::TestWebView> view =
        std::make_shared<test::TestWebView>(WebViewConfiguration{app.get(), "quillora"});

    void openChooser(OpenPanelParameters parameters = {}) {
        app->runOpenPanel(*view, parameters, [this](Answer a) { answers.push_back(std::move(a)); });
    }
    test::RecordedPanel& lastPanel() { return platform.panels.back(); }
};

const std::vector<std::string> imageTypes = {"image/jpeg", "image/png", "image/webp", "image/gif", "image/heic",
                                             "image/*", "video/*", "video/mp4", "video/quicktime", "video/webm"};

TEST_F(PageDialogs, PickPdfTurnsOnlyTheNextChooserIntoAPdfChooser) {
    // The page's request, as the bridge hears it from the local server.
    app->didReceiveScriptMessage({SecurityOrigin{"http", "127.0.0.1", 8765}, "pick-pdf", view.get()});
    openChooser();
    ASSERT_EQ(platform.panels.size(), 1u);
    EXPECT_EQ(lastPanel().panel.allowedContentTypes, std::vector<std::string>{"application/pdf"});
    EXPECT_EQ(lastPanel().panel.message, "PDF zum Unterschreiben auswählen");
    EXPECT_EQ(lastPanel().panel.prompt, "Auswählen");
    // cancelled: the switch stays consumed
    lastPanel().completion(std::nullopt);

    openChooser();
    EXPECT_EQ(lastPanel().panel.allowedContentTypes, imageTypes);
    EXPECT_EQ(lastPanel().panel.message, "Bild auswählen");
    EXPECT_EQ(lastPanel().panel.prompt, "Auswählen");
    EXPECT_EQ(platform.app.activations, 2);
}

TEST_F(PageDialogs, FilesOnlyAndMultipleSelectionAsAsked) {
    for (bool multiple : {false, true}) {
        for (bool folders : {false, true}) {
            openChooser({multiple, folders});
            EXPECT_TRUE(lastPanel().panel.canChooseFiles);
            EXPECT_FALSE(lastPanel().panel.canChooseDirectories);
            EXPECT_EQ(lastPanel().panel.allowsMultipleSelection, multiple);
        }
    }
}

TEST_F(PageDialogs, ChooserIsASheetOnlyOnAVisibleHostWindow) {
    test::TestWindow own(Rect{0, 0, 100, 100});
    test::TestWindow key(Rect{0, 0, 100, 100});
    key.visible = true;
    platform.app.key = &key;

    openChooser();  // in no window: the visible key window hosts it
    EXPECT_EQ(lastPanel().parent, &key);

    key.visible = false;
    openChooser();  // in no window, key window hidden: free-standing
    EXPECT_EQ(lastPanel().parent, nullptr);

    key.visible = true;
    own.setContentView(view);
    own.visible = false;
    openChooser();  // its own window is hidden: free-standing, not the key window
    EXPECT_EQ(lastPanel().parent, nullptr);

    own.visible = true;
    openChooser();
    EXPECT_EQ(lastPanel().parent, &own);
    own.setContentView(nullptr);
}

TEST_F(PageDialogs, ChooserAnswersThePageOnce) {
    openChooser();
    openChooser();
    openChooser();
    Url picked = Url::fromFilePath("/tmp/b c.png");
    platform.panels[0].completion(std::vector<Url>{picked});
    platform.panels[0].completion(std::nullopt);
    platform.panels[1].completion(std::nullopt);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->at(0), picked);
    EXPECT_FALSE(answers[1]);

    // A panel that goes away without reporting still answers the page, with no value.
    platform.panels.clear();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2]);
}

TEST_F(PageDialogs, ConfirmIsTrueOnlyForTheFirstButton) {
    struct Case { int button; bool expected; };
    for (Case c : {Case{alertFirstButtonReturn, true}, Case{alertFirstButtonReturn + 1, false}, Case{0, false},
                   Case{-1, false}}) {
        app->didCommitNavigation(*view);  // each case a page of its own: the plain dialog
        platform.alertAnswers.push_back({c.button, ""});
        std::optional<bool> answer;
        app->runJavaScriptConfirmPanel(*view, "Wirklich löschen?", [&](bool yes) { answer = yes; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.expected) << c.button;
    }
    const Alert& alert = platform.alerts.back();
    EXPECT_EQ(alert.messageText, "Wirklich löschen?");
    EXPECT_EQ(alert.informativeText, "");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Weiter", "Abbrechen"}));
    EXPECT_FALSE(alert.textField);
    EXPECT_EQ(platform.app.activations, 0);
}

TEST_F(PageDialogs, PromptAnswersTheFieldOnSaveAndNothingOtherwise) {
    std::vector<std::optional<std::string>> given;
    auto ask = [&](std::optional<std::string> defaultText) {
        app->didCommitNavigation(*view);  // each a page of its own: the plain dialog
        app->runJavaScriptTextInputPanel(*view, "Name?", defaultText,
                                         [&](std::optional<std::string> text) { given.push_back(text); });
    };
    ask(std::nullopt);  // accepted unchanged: the empty string, not no value
    EXPECT_EQ(platform.alerts.back().textField, std::optional<std::string>(""));
    EXPECT_EQ(platform.alerts.back().buttons, (std::vector<std::string>{"Speichern", "Abbrechen"}));
    EXPECT_EQ(platform.alerts.back().messageText, "Name?");

    platform.alertAnswers.push_back({alertFirstButtonReturn, "Müller"});
    ask("Meier");
    EXPECT_EQ(platform.alerts.back().textField, std::optional<std::string>("Meier"));

    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, "typed"});
    ask("x");
    platform.alertAnswers.push_back({0, "typed"});
    ask("x");

    ASSERT_EQ(given.size(), 4u);
    EXPECT_EQ(given[0], std::optional<std::string>(""));
    EXPECT_EQ(given[1], std::optional<std::string>("Müller"));
    EXPECT_FALSE(given[2]);
    EXPECT_FALSE(given[3]);
}

TEST_F(PageDialogs, CameraAndMicrophoneOnlyForLoopbackHostsAndTheScreenForNobody) {
    using enum MediaCaptureType;
    struct Case { SecurityOrigin origin; MediaCaptureType type; PermissionDecision expected; };
    const std::vector<Case> cases = {
        {{"http", "127.0.0.1", 8765}, CameraAndMicrophone, PermissionDecision::Grant},
        {{"http", "127.0.0.1", 8765}, Camera, PermissionDecision::Grant},
        {{"http", "127.0.0.1", 8765}, Microphone, PermissionDecision::Grant},
        {{"https", "LocalHost", 3000}, CameraAndMicrophone, PermissionDecision::Grant},
        {{"http", "localhost", 0}, CameraAndMicrophone, PermissionDecision::Grant},
        {{"http", "127.0.0.2", 8765}, CameraAndMicrophone, PermissionDecision::Deny},
        {{"https", "js.stripe.com", 0}, Camera, PermissionDecision::Deny},
        {{"http", "localhost.example.org", 0}, Microphone, PermissionDecision::Deny},
        {{"", "", 0}, CameraAndMicrophone, PermissionDecision::Deny},
        {{"http", "127.0.0.1", 8765}, Display, PermissionDecision::Deny},
        {{"http", "localhost", 0}, Display, PermissionDecision::Deny},
    };
    for (const auto& c : cases) {
        std::optional<PermissionDecision> decision;
        int calls = 0;
        app->requestMediaCapturePermission(*view, c.origin, c.type, [&](PermissionDecision d) { decision = d; ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(decision, c.expected) << c.origin.host << " " << static_cast<int>(c.type);
    }
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(PageDialogs, APageAskingInALoopCanBeStoppedUntilItNavigates) {
    test::TestWebView other{WebViewConfiguration{app.get(), "quillora"}};
    std::vector<std::string> replies;
    auto confirm = [&](WebView& page) {
        app->runJavaScriptConfirmPanel(page, "Nochmal?", [&](bool yes) { replies.push_back(yes ? "true" : "false"); });
    };
    auto prompt = [&](WebView& page) {
        app->runJavaScriptTextInputPanel(page, "Name?", std::nullopt,
                                         [&](std::optional<std::string> t) { replies.push_back(t.value_or("null")); });
    };
    const std::vector<std::string> plain = {"Weiter", "Abbrechen"};
    const std::vector<std::string> withStop = {"Weiter", "Keine weiteren Dialoge dieser Seite", "Abbrechen"};

    confirm(*view);  // the first dialog is plain
    EXPECT_EQ(platform.alerts.back().buttons, plain);
    confirm(*view);  // right after it: it offers to stop, and Escape (the last button) still cancels
    EXPECT_EQ(platform.alerts.back().buttons, withStop);
    confirm(other);  // another page is not held to this one's dialogs
    EXPECT_EQ(platform.alerts.back().buttons, plain);

    platform.alertAnswers.push_back({alertFirstButtonReturn + 1, ""});  // "stop"
    prompt(*view);
    EXPECT_EQ(platform.alerts.back().buttons,
              (std::vector<std::string>{"Speichern", "Keine weiteren Dialoge dieser Seite", "Abbrechen"}));
    const size_t shown = platform.alerts.size();
    for (int i = 0; i < 100; ++i) confirm(*view);
    prompt(*view);
    EXPECT_EQ(platform.alerts.size(), shown);  // answered, as cancelled, without a dialog
    ASSERT_EQ(replies.size(), 4u + 101u);
    EXPECT_EQ(std::vector<std::string>(replies.begin(), replies.begin() + 4),
              (std::vector<std::string>{"true", "true", "true", "null"}));
    EXPECT_EQ(replies[4], "false");
    EXPECT_EQ(replies.back(), "null");

    confirm(other);  // the other page still asks
    EXPECT_EQ(platform.alerts.size(), shown + 1);

    app->didCommitNavigation(*view);  // a new document may ask again
    confirm(*view);
    EXPECT_EQ(platform.alerts.size(), shown + 2);
    EXPECT_EQ(platform.alerts.back().buttons, plain);
    EXPECT_EQ(replies.back(), "true");
}

TEST(PageDialogFlood, OnlyADialogSoonAfterThePreviousOneOffersToStop) {
    auto now = std::chrono::steady_clock::time_point{};
    PageDialogFlood flood([&] { return now; });
    test::TestWebView page{WebViewConfiguration{}};
    using Offer = PageDialogFlood::Offer;
    struct Step { std::chrono::milliseconds after; Offer expected; };
    // The time since the previous dialog closed, and what the next one offers.
    const std::vector<Step> steps = {
        {std::chrono::milliseconds(0), Offer::WithStop},
        {std::chrono::milliseconds(2999), Offer::WithStop},
        {std::chrono::milliseconds(3000), Offer::Plain},
        {std::chrono::minutes(5), Offer::Plain},
        {std::chrono::milliseconds(10), Offer::WithStop},
    };
    EXPECT_EQ(flood.opening(page), Offer::Plain);
    flood.closed(page, false);
    for (const auto& step : steps) {
        now += step.after;
        EXPECT_EQ(flood.opening(page), step.expected) << step.after.count();
        flood.closed(page, false);
    }
    flood.closed(page, true);
    now += std::chrono::hours(1);  // stopped stays stopped, however long the page waits
    EXPECT_EQ(flood.opening(page), Offer::Stopped);
    flood.navigated(page);
    EXPECT_EQ(flood.opening(page), Offer::Plain);
}

} // namespace
} // namespace quillora
