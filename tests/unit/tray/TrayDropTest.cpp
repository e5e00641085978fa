#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include "TrayDesktop.h"
#include "platform/Files.h"
#include "platform/linux/gtk/tray/TrayDropHandler.h"
#include "platform/linux/gtk/tray/TrayStatusItem.h"

using namespace quillora;
using namespace quillora::test;
namespace fs = std::filesystem;

namespace {

// Answers as the status drop target does: a drag is taken when it carries file URLs or file
// promises; promises are received into a fresh folder per drop below `promiseRoot`.
struct RecordingDestination : DraggingDestination {
    // One finished promise: the file's path, and an error if the source could not save it.
    struct Delivery {
        fs::path file;
        std::optional<std::string> error;
    };
    // The order of the callbacks, with a run of "updated" kept as a single entry.
    std::vector<std::string> calls;
    std::vector<std::vector<Url>> entered;
    // Gets an entry per drop, also for a promise drop, whose list of URLs is then empty.
    std::vector<std::vector<Url>> performed;
    std::vector<std::vector<std::string>> promisedNames;
    std::vector<fs::path> promiseFolders;
    std::vector<Delivery> delivered;
    fs::path promiseRoot;

    static bool carriesFiles(const DraggingInfo& info) {
        return !info.fileUrls().empty() || !info.filePromises().empty();
    }
    DragOperation draggingEntered(const DraggingInfo& info) override {
        calls.push_back("entered");
        entered.push_back(info.fileUrls());
        return carriesFiles(info) ? DragOperation::Copy : DragOperation::None;
    }
    DragOperation draggingUpdated(const DraggingInfo& info) override {
        // The number of updates depends on how often the pointer moves. Collapsing repeats turns
        // entered, updated, updated, prepare, perform into a list that doesn't vary with timing.
        if (calls.empty() || calls.back() != "updated") calls.push_back("updated");
        return carriesFiles(info) ? DragOperation::Copy : DragOperation::None;
    }
    void draggingExited() override { calls.push_back("exited"); }
    bool prepareForDragOperation(const DraggingInfo& info) override {
        calls.push_back("prepare");
        return carriesFiles(info);
    }
    bool performDragOperation(const DraggingInfo& info) override {
        calls.push_back("perform");
        performed.push_back(info.fileUrls());
        // Real files win: when a drag has URLs, its promises are not looked at and no folder is
        // made.
        if (!info.fileUrls().empty()) return true;
        // The count before the new entry is the folder's name, so the first promise drop uses "0"
        // and the next "1".
        fs::path folder = promiseRoot / std::to_string(promiseFolders.size());
        fs::create_directories(folder);
        promiseFolders.push_back(folder);
        for (const std::shared_ptr<FilePromiseReceiver>& promise : info.filePromises()) {
            promisedNames.push_back(promise->fileNames());
            // The callback may run after this method has returned, so tests wait for `delivered`
            // to grow. It captures `this`, so the destination has to outlive a pending delivery.
            promise->receivePromisedFiles(folder, [this](const fs::path& file, const std::optional<std::string>& error) {
                delivered.push_back({file, error});
            });
        }
        return true;
    }
};

TEST(TrayDropUris, OnlyLocalFilesCountAsFilesAndTheyGoEvenBesideALink) {
    struct Case {
        std::vector<std::string> uris;
        std::vector<std::string> paths;
    };
    // The cases cover percent decoding (%20 becomes a space), localhost as a local host, another
    // host's file being left out, and links or malformed text beside or instead of files. The
    // order of the remaining files is kept.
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
        // The first URI labels a failure, so a case needs at least one.
        EXPECT_EQ(paths, c.paths) << c.uris[0];
    }
}

class TrayDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrayDesktop& desktop = TrayDesktop::get();
        // Set before the item is created, and removed again in TearDown so that other tests in
        // this process don't see it.
        setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
        tray = desktop.startTray();
        item = createTrayStatusItem();
        item->button()->setToolTip("Quillora");
        item->button()->setDraggingDestination(&destination);
        destination.promiseRoot = desktop.folder() / "promises";
        // Clears old drop folders, since numbering starts at 0 in each test and one test lists
        // everything below this root.
        fs::remove_all(destination.promiseRoot);
        // Until the icon is docked it has no final place to aim a drag at.
        ASSERT_TRUE(TrayDesktop::pumpUntil(trayDocked));

        fs::path files = desktop.folder() / "files";
        fs::create_directories(files);
        // The space in the name makes the file's URI need percent encoding, so decoding is tested
        // on the way.
        first = files / "Befund 1.pdf";
        second = files / "Brief.pdf";
        std::ofstream(first) << "1";
        std::ofstream(second) << "2";
        log = desktop.folder() / "dragsrc.log";
        // The order of the save options matters: it gives the boxes of row 1 their places, 0 to 3
        // for the names to save and 4 for the refused one.
        source = desktop.start({"/usr/bin/python3", std::string(QUILLORA_SOURCE_DIR) + "/tests/desktop/support/dragsrc.py",
                                first.string(), second.string(), "--save", "Bericht.pdf", "--save", "../x",
                                "--save", "/etc/passwd", "--save", "a/b", "--refuse-save", "Absage.pdf"},
                               log);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("ready"); })) << "the drag source did not start";
        TrayDesktop::pump(0.5);  // let it map at its place
    }

    void TearDown() override {
        TrayDesktop::stop(source);
        // The item goes while `destination`, which it was given by pointer, still exists, and
        // before the tray it is docked in.
        item.reset();
        TrayDesktop::stop(tray);
        // The next test may require that no tray is running, or wait for its own to take the
        // selection, so the old owner must be gone.
        TrayDesktop::pumpUntil([] { return !TrayDesktop::get().trayRunning(); });
        unsetenv("XDG_CURRENT_DESKTOP");
        // Otherwise the next SetUp could read the old "ready" before its own source has started.
        fs::remove(log);
        fs::remove_all(destination.promiseRoot);
    }

    // Searches the whole log since the source started, so a test with several drags needs a
    // different label for each. A log that can't be read counts as empty.
    bool sourceSaid(const std::string& text) { return files::read(log).value_or("").find(text) != std::string::npos; }

    // Drags from a box of the source window onto the tray icon, in small steps as a hand would,
    // while this process keeps answering the drag. Row 0: files, text, web link, a web link and the
    // files; row 1: the promises proposing "Bericht.pdf", "../x", "/etc/passwd", "a/b", then one
    // whose source fails to save.
    void dragOntoIcon(int box, int row = 0) {
        GdkRectangle icon = rootGeometry(trayIconWidget());
        // Boxes are 150 pixels apart and rows 100: box 3 in row 0 is pressed at (525, 250), box 4
        // in row 1 at (675, 350).
        int fromX = 75 + 150 * box, fromY = 250 + 100 * row;
        int toX = icon.x + icon.width / 2, toY = icon.y + icon.height / 2;
        std::string script = "set -e\nxdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) +
                             "\nsleep 0.3\nxdotool mousedown 1\n";
        // Six steps of 5 pixels carry the pointer 30 pixels off the press point, far enough for
        // the source to take it as a drag and not a click.
        for (int i = 1; i <= 6; ++i) {
            script += "xdotool mousemove " + std::to_string(fromX + i * 5) + " " + std::to_string(fromY + i * 5) +
                      "\nsleep 0.05\n";
        }
        // Goes on in a straight line from where the first steps ended. From 75 to 1265 that leaves
        // 1160 pixels, 58 per step: 163 first, and exactly 1265 at step 20.
        for (int i = 1; i <= 20; ++i) {
            int x = fromX + 30 + (toX - fromX - 30) * i / 20;
            int y = fromY + 30 + (toY - fromY - 30) * i / 20;
            script += "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + "\nsleep 0.05\n";
        }
        // One more pixel of movement makes a fresh motion event over the icon, and the pause gives
        // the answer time to reach the source before the button is released.
        script += "sleep 0.3\nxdotool mousemove " + std::to_string(toX + 1) + " " + std::to_string(toY) +
                  "\nsleep 0.5\nxdotool mouseup 1\n";
        TaskOptions options;
        options.executable = "/bin/sh";
        options.arguments = {"-c", script};
        auto task = Task::launch(options);
        // The script runs in its own process so that this one is free to answer the drag. Its
        // sleeps add up to about 2.4 seconds, well below the limit.
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return !task->isRunning(); }, 60));
    }

    std::shared_ptr<Task> tray, source;
    std::unique_ptr<StatusItem> item;
    RecordingDestination destination;
    fs::path first, second, log;
};

TEST_F(TrayDropTest, DroppedFilesReachTheDestination) {
    dragOntoIcon(0);
    // The source logs the end of the drag on its side, so what it thinks of the drop is final from
    // here on.
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("end FILES"); }));
    ASSERT_EQ(destination.performed.size(), 1u) << testing::PrintToString(destination.calls);
    std::vector<Url> expected = {Url::fromFilePath(first), Url::fromFilePath(second)};
    EXPECT_EQ(destination.performed[0], expected);
    ASSERT_FALSE(destination.entered.empty());
    // The URLs are already complete when the drag enters, not only at the drop.
    EXPECT_EQ(destination.entered[0], expected);
    EXPECT_EQ(destination.calls.front(), "entered");
    // The drop ends the sequence; an "exited" after it would show up here.
    EXPECT_EQ(destination.calls.back(), "perform");
    // The log shows action=0 for a refused drag, as the test with text and links expects.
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
    // Without this, a drag that missed the icon would look the same as one that was refused.
    ASSERT_FALSE(destination.entered.empty()) << "the drags never reached the icon";
    for (const std::vector<Url>& urls : destination.entered) EXPECT_TRUE(urls.empty());
}

TEST_F(TrayDropTest, PromisedFilesAreSavedByTheSourceUnderOneNameInsideTheFolderGiven) {
    struct Case {
        std::string proposed;
        std::string saved;
    };
    // In the order of the source's save options, so the index is both the box and the number in
    // the label: box 1 proposes "../x" and logs as SAVE1. Only the last part of a proposed name
    // may survive.
    const Case cases[] = {{"Bericht.pdf", "Bericht.pdf"}, {"../x", "x"}, {"/etc/passwd", "passwd"}, {"a/b", "b"}};
    for (size_t box = 0; box < std::size(cases); ++box) {
        const Case& c = cases[box];
        SCOPED_TRACE(c.proposed);
        std::string label = "SAVE" + std::to_string(box);
        dragOntoIcon(static_cast<int>(box), 1);
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("end " + label); })) << files::read(log).value_or("");
        // The records add up over the loop, so after box 2 there must be 3 deliveries. The end of
        // the drag alone doesn't prove that the file has arrived.
        ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return destination.delivered.size() == box + 1; }))
            << testing::PrintToString(destination.calls) << files::read(log).value_or("");
        ASSERT_EQ(destination.promiseFolders.size(), box + 1);
        const fs::path& folder = destination.promiseFolders[box];
        EXPECT_EQ(destination.promisedNames[box], std::vector<std::string>{c.saved});
        EXPECT_EQ(destination.delivered[box].file, folder / c.saved);
        EXPECT_EQ(destination.delivered[box].error, std::nullopt);
        // The source writes the name as it proposed it, so the content ties the file to its
        // promise even though the name on disk is shorter.
        EXPECT_EQ(files::read(folder / c.saved), "promised " + c.proposed);
        EXPECT_TRUE(sourceSaid("saved " + (folder / c.saved).string()));
        EXPECT_FALSE(sourceSaid("end " + label + " action=0"));
    }
    // Nothing landed beside the drop folders, whatever the names proposed.
    std::vector<std::string> entries;
    // Lists the whole root and not just the drop folders: "../x" taken literally in folder "1"
    // would appear here as "x", and "a/b" as "3/a/b". Sorting is needed because directory
    // iteration has no fixed order.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(destination.promiseRoot)) {
        entries.push_back(fs::relative(entry.path(), destination.promiseRoot).string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"0", "0/Bericht.pdf", "1", "1/x", "2", "2/passwd", "3", "3/b"}));
}

TEST_F(TrayDropTest, APromiseWhoseSourceFailsToSaveIsDeliveredAsAnError) {
    dragOntoIcon(4, 1);
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return sourceSaid("end REFUSE0"); }));
    ASSERT_TRUE(TrayDesktop::pumpUntil([&] { return destination.delivered.size() == 1; }))
        << testing::PrintToString(destination.calls) << files::read(log).value_or("");
    ASSERT_EQ(destination.promiseFolders.size(), 1u);
    // A failed promise still reports the path the file would have had, with the error set beside
    // it.
    EXPECT_EQ(destination.delivered[0].file, destination.promiseFolders[0] / "Absage.pdf");
    EXPECT_NE(destination.delivered[0].error, std::nullopt);
    // The folder was made before the source was asked, so it remains, but no empty or partial file
    // may be left in it.
    EXPECT_TRUE(fs::is_empty(destination.promiseFolders[0]));
}

} // namespace
