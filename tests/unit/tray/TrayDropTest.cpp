#include <gtest/gtest.h>
#include <fstream>
#include "TrayDesktop.h"
#include "platform/Files.h"
#include "platform/linux/gtk/TrayDropHandler.h"
#include "platform/linux/gtk/TrayStatusItem.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

// Answers as the status drop target does: a drag is taken when it carries file URLs.
struct RecordingDestination : DraggingDestination {
    std::vector<std::string> calls;
    std::vector<std::vector<Url>> entered;
    std::vector<std::vector<Url>> performed;

    DragOperation draggingEntered(const DraggingInfo& info) override {
        calls.push_back("entered");
        entered.push_back(info.fileUrls());
        return info.fileUrls().empty() ? DragOperation::None : DragOperation::Copy;
    }
    DragOperation draggingUpdated(const DraggingInfo& info) override {
        if (calls.empty() || calls.back() != "updated") calls.push_back("updated");
        return info.fileUrls().empty() ? DragOperation::None : DragOperation::Copy;
    }
    void draggingExited() override { calls.push_back("exited"); }
    bool prepareForDragOperation(const DraggingInfo& info) override {
        calls.push_back("prepare");
        return !info.fileUrls().empty();
    }
    bool performDragOperation(const DraggingInfo& info) override {
        calls.push_back("perform");
        performed.push_back(info.fileUrls());
        return true;
    }
};

TEST(TrayDropUris, OnlyLocalFilesCountAsFilesAndTheyGoEvenBesideALink) {
    struct Case {
        std::vector<std::string> uris;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {{"file:///tmp/a%20b.pdf", "file://localhost/tmp/c.pdf"}, {"/tmp/a b.pdf", "/tmp/c.pdf"}},
        {{"https://127.0.0.2/page", "file:///tmp/a.pdf", "http://127.0.0.2/x"}, {"/tmp/a.pdf"}},
        {{"https://127.0.0.2/page"}, {}},
        {{"file://otherhost/tmp/a.pdf", "file:///tmp/b.pdf"}, {"/tmp/b.pdf"}},
        {{"not a uri"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const Url& url : TrayDropHandler::fileUrls(c.uris)) paths.push_back(url.filePath().string());
        EXPECT_EQ(paths, c.paths) << c.uris[0];
    }
}

class TrayDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayDesktop& desktop = TrayDesktop::get();
        setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
        tray = desktop.startTray();
        item = createTrayStatusItem();
        item->button()->setToolTip("Quillora");
        item->button()->setDraggingDestination(&destination);
        ASSERT_TRUE(TrayDesktop::pumpUntil(trayDocked));

        fs::path files = desktop.folder() / "files";
        fs::create_directories(files);
        first = files / "Befund 1.pdf";
        second = files / "Brief.pdf";
        std::ofstream(first) << "1";
        std::ofstream(second) << "2";
        log = desktop.folder() / "dragsrc.log";
        source = desktop.start({"/usr/bin/python3", std::string(QUILLORA_SOURCE_DIR) + "/tests/desktop/support/dragsrc.py",
                                first.string(), second.string()},
                               log);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("ready"); })) << "the drag source did not start";
        TrayDesktop::pump(0.5);  // let it map at its place
    }

    void TearDown() override {
        TrayDesktop::stop(source);
        item.reset();
        TrayDesktop::stop(tray);
        TrayDesktop::pumpUntil([] { return !TrayDesktop::get().trayRunning(); });
        unsetenv("XDG_CURRENT_DESKTOP");
        fs::remove(log);
    }

    bool sourceSaid(const std::string& text) { return files::read(log).value_or("").find(text) != std::string::npos; }

    // Drags from a box of the source window (0: files, 1: text, 2: web link, 3: a web link and the
    // files) onto the tray icon,
    // in small steps as a hand would, while this process keeps answering the drag.
    void dragOntoIcon(int box) {
        GdkRectangle icon = rootGeometry(trayIconWidget());
        int fromX = 75 + 150 * box, fromY = 250;
        int toX = icon.x + icon.width / 2, toY = icon.y + icon.height / 2;
        std::string script = "set -e\nxdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
                             "\nsleep 0.3\nxdotool mousedown 1\n";
        for (int i = 1; i <= 6; ++i) {
            script += "xdotool mousemove " + std::to_string(fromX + i * 5) + " " + std::to_string(fromY + i * 5) +
                      "\nsleep 0.05\n";
        }
        for (int i = 1; i <= 20; ++i) {
            int x = fromX + 30 + (toX - fromX - 30) * i / 20;
            int y = fromY + 30 + (toY - fromY - 30) * i / 20;
            script += "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + "\nsleep 0.05\n";
        }
        script += "sleep 0.3\nxdotool mousemove " + std::to_string(toX + 1) + " " + std::to_string(toY) +
                  "\nsleep 0.5\nxdotool mouseup 1\n";
        TaskOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", script};
        auto task = Task::launch(options);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !task->isRunning(); }, 60));
    }

    std::shared_ptr<Task> tray, source;
    std::unique_ptr<StatusItem> item;
    RecordingDestination destination;
    fs::path first, second, log;
};

TEST_F(TrayDropTest, DroppedFilesReachTheDestination) {
    dragOntoIcon(0);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("end FILES"); }));
    ASSERT_EQ(destination.performed.size(), 1u) << testing::PrintToString(destination.calls);
    std::vector<Url> expected = {Url::fromFilePath(first), Url::fromFilePath(second)};
    EXPECT_EQ(destination.performed[0], expected);
    ASSERT_FALSE(destination.entered.empty());
    EXPECT_EQ(destination.entered[0], expected);
    EXPECT_EQ(destination.calls.front(), "entered");
    EXPECT_EQ(destination.calls.back(), "perform");
    EXPECT_FALSE(sourceSaid("end FILES action=0"));
}

TEST_F(TrayDropTest, FilesDraggedWithAWebLinkReachTheDestinationWithoutIt) {
    dragOntoIcon(3);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("end MIXED"); }));
    ASSERT_EQ(destination.performed.size(), 1u) << testing::PrintToString(destination.calls);
    std::vector<Url> expected = {Url::fromFilePath(first), Url::fromFilePath(second)};
    EXPECT_EQ(destination.performed[0], expected);
    EXPECT_FALSE(sourceSaid("end MIXED action=0"));
}

TEST_F(TrayDropTest, TextAndWebLinksAreRefused) {
    for (int box : {1, 2}) {
        SCOPED_TRACE(box == 1 ? "text" : "web link");
        std::string end = box == 1 ? "end TEXT" : "end LINK";
        dragOntoIcon(box);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid(end); }));
        EXPECT_TRUE(sourceSaid(end + " action=0"));
    }
    EXPECT_TRUE(destination.performed.empty());
    ASSERT_FALSE(destination.entered.empty()) << "the drags never reached the icon";
    for (const std::vector<Url>& urls : destination.entered) EXPECT_TRUE(urls.empty());
}

} // namespace
