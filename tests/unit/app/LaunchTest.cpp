#include <gtest/gtest.h>
#include <fstream>
#include <ostream>
#include "AppFixture.h"
#include "platform/LocalHttp.h"
#include "support/FileHelpers.h"

namespace quillora {
namespace {

using test::TestPlatform;
using test::TestSingleInstance;

class Launch : public test::AppFixture {};

TEST_F(Launch, FirstCopySetsUpStatusItemServerWindowAndTimer) {
    // The send tool the desktop's items name.
    test::writeFile(bundle->root / "Contents/Resources/orvik-send", "#!/bin/sh\n", 0755);
    launch();

    EXPECT_EQ(platform.activityReasons, std::vector<std::string>{"Quillora in der Menüleiste"});
    // The activity lasts as long as the application: its token is still held.
    ASSERT_EQ(platform.activities.size(), 1u);
    EXPECT_FALSE(platform.activities[0].expired());
    EXPECT_EQ(platform.instance.claimed, "de.orvik.quillora");

    ASSERT_EQ(platform.statusItems.size(), 1u);
    auto* button = platform.statusButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->image);
    EXPECT_TRUE(button->image->isTemplate);
    EXPECT_EQ(button->toolTip, "Quillora");
    EXPECT_TRUE(button->action);
    ASSERT_NE(delegate->handoff().existingDropTarget(), nullptr);
    EXPECT_EQ(button->draggingDestination, delegate->handoff().existingDropTarget());

    // The launch probe found the running server: adopted, nothing started.
    EXPECT_EQ(practice->count("/v1/onboarding"), 1);
    EXPECT_FALSE(delegate->server().ownsProcess());
    EXPECT_FALSE(bundle->started());

    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_EQ(platform.app.taskbarEntry, TaskbarEntry::Shown);
    // The desktop's items come a moment later, out of the first page's way.
    auto entry = home / ".local/share/applications/de.orvik.quillora.desktop";
    EXPECT_FALSE(std::filesystem::exists(entry));
    ASSERT_TRUE(platform.queue.nextDelay());
    EXPECT_NEAR(*platform.queue.nextDelay(), 1.5, 1e-6);
    platform.queue.advance(1.5);
    EXPECT_TRUE(std::filesystem::exists(entry));
    // What waits: only the first update check, a minute from the launch. The bundle on disk is
    // watched, not polled, so nothing else wakes an idle copy.
    auto delays = platform.queue.delays();
    ASSERT_EQ(delays.size(), 1u);
    EXPECT_NEAR(delays[0], 60 - platform.queue.now(), 1e-6);
    EXPECT_FALSE(platform.app.terminated);
}

TEST_F(Launch, AServerThatAnsweredWhileTheWindowWasMadeGetsThePageAskedForBeforeTheStatusItem) {
    // The launch's probes have come back (their answers queued) by the time the window is made.
    platform.onCreateWindow = [] {
        ASSERT_TRUE(test::eventually([] { return LocalHttp::shared().runningTasks() == 0; }, 10));
    };
    std::optional<bool> pageAskedFirst;
    platform.onCreateStatusItem = [&] { pageAskedFirst = pageLoaded(platform); };
    launch();

    ASSERT_TRUE(pageAskedFirst.has_value()) << "no status item was made";
    EXPECT_TRUE(*pageAskedFirst) << "the status item was made before the first page was asked for";
    EXPECT_EQ(platform.statusItems.size(), 1u);
}

struct StatusForm {
    const char* name;
    bool hasButton;
    bool hasWindow;
};

void PrintTo(const StatusForm& c, std::ostream* out) {
    *out << c.name << ": button=" << c.hasButton << " window=" << c.hasWindow;
}

class LaunchStatusForms : public test::AppFixture, public ::testing::WithParamInterface<StatusForm> {};

TEST_P(LaunchStatusForms, MissingButtonOrWindowOnlySkipsWhatNeedsThem) {
    platform.statusItemHasButton = GetParam().hasButton;
    platform.statusButtonHasWindow = GetParam().hasWindow;
    launch();

    EXPECT_EQ(platform.statusItems.size(), 1u);
    EXPECT_EQ(delegate->handoff().existingDropTarget(), nullptr);
    if (auto* button = platform.statusButton()) {
        EXPECT_TRUE(button->image);
        EXPECT_EQ(button->toolTip, "Quillora");
        EXPECT_EQ(button->draggingDestination, nullptr);
    }
    // The rest of the launch still ran.
    EXPECT_EQ(practice->count("/v1/onboarding"), 1);
    EXPECT_TRUE(mainWindow() && mainWindow()->isVisible());
    platform.queue.advance(1.5);  // past the desktop's items
    ASSERT_FALSE(platform.queue.delays().empty());
    EXPECT_NEAR(platform.queue.delays().back(), 60 - platform.queue.now(), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchStatusForms,
                         ::testing::Values(StatusForm{"NoButton", false, false}, StatusForm{"ButtonWithoutWindow", true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Launch, BundleWithoutIdentifierClaimsTheBuiltInOne) {
    writeInfo(std::nullopt);
    launch();
    EXPECT_EQ(platform.instance.claimed, "de.orvik.quillora");
}

TEST_F(Launch, SecondCopyAsksTheFirstToComeForwardAndEnds) {
    launch();
    auto firstShows = std::dynamic_pointer_cast<test::TestWindow>(mainWindow())->presentCount;
    auto firstActivations = platform.app.activations;
    mainWindow()->hide();

    {
        TestPlatform secondPlatform;
        auto second = std::make_shared<AppDelegate>(secondPlatform, address);
        secondPlatform.app.setDelegate(second.get());
        second->applicationDidFinishLaunching();

        EXPECT_EQ(secondPlatform.instance.notesPosted, std::vector<std::string>{"de.orvik.quillora"});
        EXPECT_EQ(secondPlatform.app.terminateRequests, 1);
        EXPECT_TRUE(secondPlatform.app.terminated);
        EXPECT_TRUE(secondPlatform.statusItems.empty());
        EXPECT_TRUE(secondPlatform.windows.empty());
        EXPECT_EQ(secondPlatform.queue.nextDelay(), std::nullopt);
        secondPlatform.queue.runUntil([] { return false; }, 0.5);
        // Only the first copy ever probed.
        EXPECT_EQ(practice->count("/v1/onboarding"), 1);
    }
    // The second platform took over the process-wide queue; give it back to the first copy.
    MainQueue::install(&platform.queue);

    // The first copy showed its main window again.
    EXPECT_TRUE(mainWindow()->isVisible());
    EXPECT_EQ(std::dynamic_pointer_cast<test::TestWindow>(mainWindow())->presentCount, firstShows + 1);
    EXPECT_GT(platform.app.activations, firstActivations);
}

TEST_F(Launch, CopyWithAnotherIdentifierRunsBeside) {
    launch();
    writeInfo("de.orvik.quillora.beta");
    {
        TestPlatform secondPlatform;
        auto second = std::make_shared<AppDelegate>(secondPlatform, address);
        second->applicationDidFinishLaunching();
        EXPECT_EQ(secondPlatform.instance.claimed, "de.orvik.quillora.beta");
        EXPECT_TRUE(secondPlatform.instance.notesPosted.empty());
        EXPECT_FALSE(secondPlatform.app.terminated);
        ASSERT_TRUE(pumpUntil(secondPlatform.queue, [&] { return pageLoaded(secondPlatform); }));
        EXPECT_EQ(secondPlatform.statusItems.size(), 1u);
        second.reset();
    }
    MainQueue::install(&platform.queue);
}

// The bundle's send tool replaced by a script that records its arguments, one per line.
class LaunchWithFiles : public Launch {
protected:
    void SetUp() override {
        Launch::SetUp();
        auto tool = bundle->root / "Contents/Resources/orvik-send";
        {
            std::ofstream script(tool);
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
        }
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
        std::ofstream(document) << "%PDF-1.4\n";
    }
    std::string sent() { return test::readFile(record); }
    std::filesystem::path record = folder.path() / "send-args";
    std::filesystem::path document = folder.path() / "Befund.pdf";
    std::string expected = "--gui\n--origin\nopen\n" + document.string() + "\n";
};

TEST_F(LaunchWithFiles, FilesHandedOverByAnotherLaunchGoToTheSendTool) {
    launch();
    ASSERT_TRUE(TestSingleInstance::openFiles("de.orvik.quillora", {Url::fromFilePath(document)}));
    ASSERT_TRUE(test::eventually([&] { return !sent().empty(); }));
    EXPECT_EQ(sent(), expected);
}

TEST_F(LaunchWithFiles, FirstCopyStartedWithFilesSendsThemOnceLaunched) {
    delegate->openWhenLaunched({Url::fromFilePath(document)});
    launch();
    ASSERT_TRUE(test::eventually([&] { return !sent().empty(); }));
    EXPECT_EQ(sent(), expected);
}

struct DroppedFiles : DraggingInfo {
    std::vector<Url> urls;
    std::vector<Url> fileUrls() const override { return urls; }
    std::vector<std::shared_ptr<FilePromiseReceiver>> filePromises() const override { return {}; }
};

// The launch wires the drop target to the status item's button and to the send tool.
TEST_F(LaunchWithFiles, FilesDroppedOnTheStatusItemLightItUpAndGoToTheSendTool) {
    launch();
    auto* destination = platform.statusButton()->draggingDestination;
    ASSERT_NE(destination, nullptr);
    DroppedFiles drag;
    drag.urls = {Url::fromFilePath(document)};
    EXPECT_EQ(destination->draggingEntered(drag), DragOperation::Copy);
    EXPECT_TRUE(platform.statusButton()->highlighted);
    EXPECT_TRUE(destination->performDragOperation(drag));
    EXPECT_FALSE(platform.statusButton()->highlighted);
    ASSERT_TRUE(test::eventually([&] { return !sent().empty(); }));
    EXPECT_EQ(sent(), "--gui\n--origin\ndrop\n" + document.string() + "\n");
}

// A copy started with a file while the first one was still starting finds the first only when it
// claims the name: it hands the file over instead of only asking it to come forward.
TEST_F(LaunchWithFiles, SecondCopyStartedWithFilesHandsThemToTheFirst) {
    launch();
    {
        TestPlatform secondPlatform;
        auto second = std::make_shared<AppDelegate>(secondPlatform, address);
        secondPlatform.app.setDelegate(second.get());
        second->openWhenLaunched({Url::fromFilePath(document)});
        second->applicationDidFinishLaunching();

        EXPECT_EQ(secondPlatform.instance.filesPosted.size(), 1u);
        EXPECT_TRUE(secondPlatform.instance.notesPosted.empty());
        EXPECT_TRUE(secondPlatform.app.terminated);
    }
    MainQueue::install(&platform.queue);
    ASSERT_TRUE(test::eventually([&] { return !sent().empty(); }));
    EXPECT_EQ(sent(), expected);
}

TEST_F(Launch, QuitTerminatesTheApplication) {
    launch();
    delegate->quit();
    EXPECT_EQ(platform.app.terminateRequests, 1);
    EXPECT_TRUE(platform.app.terminated);
}

// The end of the application reaches the supervisor: a server this copy started is ended with it.
TEST_F(Launch, QuitEndsTheServerThisCopyStarted) {
    launch();
    delegate->server().spawnServer();
    ASSERT_TRUE(test::eventually([&] { return bundle->started(); }));
    EXPECT_FALSE(bundle->receivedTerm());
    delegate->quit();
    EXPECT_TRUE(test::eventually([&] { return bundle->receivedTerm(); }));
}

class UpdateTimer : public test::AppFixture {
protected:
    int checks() const { return website->count("/versions.json"); }
    // Moves the virtual clock and waits until the manifest has been asked for `expected` times.
    void advanceAndExpect(double seconds, int expected) {
        platform.queue.advance(seconds);
        EXPECT_TRUE(pumpUntil(platform.queue, [&] { return checks() >= expected; }, 10));
        EXPECT_EQ(checks(), expected);
    }
    // Moves the clock to just before the next check is due: nothing may be asked for yet.
    void advanceToJustBefore(double seconds, int expected) {
        platform.queue.advance(seconds - 0.1);
        platform.queue.runUntil([&] { return checks() > expected; }, 0.5);
        EXPECT_EQ(checks(), expected);
        ASSERT_TRUE(platform.queue.nextDelay());
        EXPECT_NEAR(*platform.queue.nextDelay(), 0.1, 1e-6);
    }
};

TEST_F(UpdateTimer, FirstCheckOneMinuteAfterLaunchThenDaily) {
    launch();
    EXPECT_EQ(checks(), 0);
    advanceToJustBefore(60 - platform.queue.now(), 0);
    advanceAndExpect(0.1, 1);
    advanceToJustBefore(86400, 1);
    advanceAndExpect(0.1, 2);
    advanceToJustBefore(86400, 2);
    advanceAndExpect(0.1, 3);
    // The automatic check found nothing newer and said nothing.
    EXPECT_TRUE(platform.alerts.empty());
}

TEST_F(UpdateTimer, NothingFiresAfterTheControllerIsGone) {
    launch();
    advanceAndExpect(60 - platform.queue.now(), 1);
    delegate.reset();
    EXPECT_EQ(platform.queue.nextDelay(), std::nullopt);
    platform.queue.advance(3 * 86400);
    platform.queue.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(checks(), 1);
}

TEST_F(UpdateTimer, FirstTimerGoneBeforeItFiresDoesNothing) {
    launch();
    delegate.reset();
    platform.queue.advance(120);
    platform.queue.runUntil([] { return false; }, 0.5);
    EXPECT_EQ(checks(), 0);
}

} // namespace
} // namespace quillora
