#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "support/TestPlatform.h"
#include "unit/web/WiredWindows.h"
#include "web/OpenPanelCompletionGuard.h"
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
    std::shared_ptr<WebWindows> app = test::wiredWindows(platform);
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

TEST_F(PageDialogs, MediaOnlyForLoopbackHosts) {
    struct Case { SecurityOrigin origin; PermissionDecision expected; };
    const std::vector<Case> cases = {
        {{"http", "127.0.0.1", 8765}, PermissionDecision::Grant},
        {{"https", "LocalHost", 3000}, PermissionDecision::Grant},
        {{"http", "localhost", 0}, PermissionDecision::Grant},
        {{"http", "127.0.0.2", 8765}, PermissionDecision::Deny},
        {{"https", "js.stripe.com", 0}, PermissionDecision::Deny},
        {{"http", "localhost.example.org", 0}, PermissionDecision::Deny},
        {{"", "", 0}, PermissionDecision::Deny},
    };
    for (const auto& c : cases) {
        std::optional<PermissionDecision> decision;
        int calls = 0;
        app->requestMediaCapturePermission(*view, c.origin, [&](PermissionDecision d) { decision = d; ++calls; });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(decision, c.expected) << c.origin.host;
    }
    EXPECT_TRUE(platform.alerts.empty());
}

} // namespace
} // namespace quillora
