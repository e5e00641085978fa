/*
 * Feeds made-up drags to a StatusDropTarget and checks its return values, the button's highlight,
 * the arguments that reach the send tool, and the folders made for promised files. The fixture
 * points the cache folder and the main bundle into a temporary folder, so a drop runs from the
 * target through Handoff to a small shell script that writes one record per run. Promised files
 * are written on a worker thread and their completion is posted to the platform's queue, so a test
 * has to run that queue before such a drop can be sent. Tests that expect no send finish with a
 * marker drop whose record must be the only one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>
#include "handoff/Handoff.h"
#include "handoff/StatusDropTarget.h"
#include "platform/Bundle.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestPlatform.h"

namespace fs = std::filesystem;
using namespace quillora;
using quillora::test::TestPlatform;

namespace {

// Both lists start empty, which stands for a drag of text or a web link; a test fills in only what
// its drag carries.
struct FakeDrag : DraggingInfo {
    std::vector<Url> urls;
    std::vector<std::shared_ptr<FilePromiseReceiver>> promises;
    std::vector<Url> fileUrls() const override { return urls; }
    std::vector<std::shared_ptr<FilePromiseReceiver>> filePromises() const override { return promises; }
};

// A source that writes its files on a thread of its own once the gate opens, in `order`
// (indices into `names`); names listed in `failing` are reported as errors.
struct FakePromises : FilePromiseReceiver {
    std::vector<std::string> names;
    // The worker reads order, names and failing without a lock, so a test must set them before it
    // performs the drop.
    std::vector<size_t> order;
    std::set<std::string> failing;
    std::shared_future<void> gate;
    std::atomic<int> calls{0};
    std::thread worker;

    // The default order is the promised one, so two names give the indices 0 and 1; a test that
    // wants another order overwrites it.
    FakePromises(std::vector<std::string> promised, std::shared_future<void> opened)
        : names(std::move(promised)), gate(std::move(opened)) {
        for (size_t i = 0; i < names.size(); ++i) order.push_back(i);
    }
    // Destroying a thread that is still joinable would end the program. The join also means that a
    // gate nobody opens would block here for good.
    ~FakePromises() override {
        if (worker.joinable()) worker.join();
    }
    std::vector<std::string> fileNames() const override { return names; }
    void receivePromisedFiles(
        const fs::path& destination,
        std::function<void(const fs::path&, const std::optional<std::string>&)> reader) override {
        ++calls;
        // Destination and reader are copied because the thread goes on after this call has
        // returned. One receiver serves one drop, as assigning over a thread not yet joined ends
        // the program.
        worker = std::thread([this, destination, reader]() {
            gate.wait();
            for (size_t index : order) {
                const std::string& name = names[index];
                if (failing.count(name)) {
                    reader(destination / name, std::string("the source could not write it"));
                    continue;
                }
                // The unnamed stream is closed at the end of this statement, so the file is
                // complete on disk before the reader hears of it.
                std::ofstream(destination / name) << name;
                reader(destination / name, std::nullopt);
            }
        });
    }
};

// The value is set before the future is handed out, so waiting on it returns at once. The shared
// state outlives the local promise.
std::shared_future<void> openGate() {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
}

// Keeps the permission bits and drops the file type, so a folder of mode 040700 gives 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class StatusDropTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "records");
        fs::create_directories(root / "files");
        // Only the path is set and the folder is not created, so tests can take a missing cache
        // folder as proof that a drop needed none.
        caches = root / "cache";
        environment.set("XDG_CACHE_HOME", caches.string());

        // A bundle whose send tool writes its arguments, one a line, to a record named by its pid.
        fs::path resources = root / "Quillora.app" / "Contents" / "Resources";
        fs::create_directories(resources);
        fs::path tool = resources / "orvik-send";
        // The record is written under a .tmp name and then renamed, so a reader sees it whole or
        // not at all. The process id keeps the records of separate runs apart.
        std::ofstream(tool) << "#!/bin/sh\n"
                            << "out='" << (root / "records").string() << "'/$$\n"
                            << "printf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(tool, fs::perms::owner_all);
        Bundle::setMainForTesting(root / "Quillora.app");

        app = std::make_shared<Handoff>();
        statusItem = platform.createStatusItem();
        target = std::make_unique<StatusDropTarget>(app, lightUp());

        first = root / "files" / "Befund 1.pdf";
        // Spaces and both kinds of quotes in the name show whether the path reaches the tool as
        // one unchanged argument.
        second = root / "files" / "it's \"two\".pdf";
        std::ofstream(first) << "1";
        std::ofstream(second) << "2";
    }

    void TearDown() override {
        target.reset();
        app.reset();
        Bundle::setMainForTesting(std::nullopt);
    }

    // The order of the records is whatever the directory listing gives, so a test with more than
    // one must not rely on it. Names ending in .tmp are still being written and are skipped.
    std::vector<std::vector<std::string>> records() {
        std::vector<std::vector<std::string>> all;
        for (const auto& entry : fs::directory_iterator(root / "records")) {
            if (entry.path().extension() == ".tmp") continue;
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            all.push_back(lines);
        }
        return all;
    }

    // Waits (bounded) until `count` tool runs have written their record.
    bool waitForRecords(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            platform.queue.runPending();
            if (records().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Polls like waitForRecords but does not run the queue, so the folder has to disappear without
    // it.
    bool waitUntilGone(const fs::path& path) {
        for (int i = 0; i < 1000; ++i) {
            if (!fs::exists(path)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Proves that nothing was sent before: a later drop of one file is the only record.
    void expectNothingSentBefore() {
        FakeDrag marker;
        fs::path file = root / "files" / "marker.pdf";
        std::ofstream(file) << "m";
        marker.urls = {Url::fromFilePath(file)};
        StatusDropTarget probe(app, lightUp());
        ASSERT_TRUE(probe.performDragOperation(marker));
        ASSERT_TRUE(waitForRecords(1));
        auto all = records();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].back(), file.string());
    }

    std::vector<fs::path> dropFolders() {
        std::vector<fs::path> folders;
        fs::path drops = caches / "de.orvik.quillora" / "drop";
        // A missing folder counts as no drops; the directory iterator would throw on it.
        if (!fs::exists(drops)) return folders;
        for (const auto& entry : fs::directory_iterator(drops)) folders.push_back(entry.path());
        return folders;
    }

    test::TestStatusButton& button() { return *platform.statusButton(); }

    TestPlatform platform;
    test::TemporaryFolder temporary;
    test::ScopedEnvironment environment;
    // Initialised from the member above, so temporary must stay declared before root.
    fs::path root = temporary.path();
    fs::path caches, first, second;
    // The status item's button shows the highlight, as the status menu's does.
    std::function<void(bool)> lightUp() {
        return [this](bool on) { button().highlight(on); };
    }

    std::unique_ptr<StatusItem> statusItem;
    // The target also accepts an empty weak pointer and does not keep the Handoff alive, so the
    // fixture has to hold it for as long as drops should be sent.
    std::shared_ptr<Handoff> app;
    std::unique_ptr<StatusDropTarget> target;
};

TEST_F(StatusDropTargetTest, AcceptsOnlyDragsThatCarryFilesOrPromises) {
    struct Case {
        const char* name;
        bool urls;
        bool promises;
        bool accepted;
    };
    const Case cases[] = {
        {"text or web link", false, false, false},
        {"file URLs", true, false, true},
        {"file promises", false, true, true},
        {"both", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDrag drag;
        if (c.urls) drag.urls = {Url::fromFilePath(first)};
        if (c.promises) drag.promises = {std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf"}, openGate())};
        DragOperation expected = c.accepted ? DragOperation::Copy : DragOperation::None;

        button().highlights.clear();
        EXPECT_EQ(target->draggingEntered(drag), expected);
        // One element means one call: a refused drag also sets the highlight, to false, and an
        // accepted one sets it once to true.
        EXPECT_EQ(button().highlights, std::vector<bool>{c.accepted});
        EXPECT_EQ(target->draggingUpdated(drag), expected);
        EXPECT_EQ(target->prepareForDragOperation(drag), c.accepted);
        target->draggingExited();
        EXPECT_FALSE(button().highlighted);
    }
}

TEST_F(StatusDropTargetTest, RefusedDropSendsNothing) {
    FakeDrag text;
    EXPECT_FALSE(target->performDragOperation(text));
    // A refusal must come before any folder is made in the cache.
    EXPECT_FALSE(fs::exists(caches / "de.orvik.quillora"));
    expectNothingSentBefore();
}

TEST_F(StatusDropTargetTest, WithoutAHighlightDropsAreStillTakenAndSent) {
    FakeDrag drag;
    drag.urls = {Url::fromFilePath(first)};
    StatusDropTarget bare(app, nullptr);
    EXPECT_EQ(bare.draggingEntered(drag), DragOperation::Copy);
    bare.draggingExited();
    EXPECT_TRUE(bare.performDragOperation(drag));
    ASSERT_TRUE(waitForRecords(1));
    EXPECT_EQ(records()[0].back(), first.string());
    // The fixture's own button stays untouched, so the target without a highlight function did not
    // reach it some other way.
    EXPECT_TRUE(button().highlights.empty());
}

TEST_F(StatusDropTargetTest, DroppedFilesGoToTheToolWhereTheyLie) {
    FakeDrag drag;
    drag.urls = {Url::fromFilePath(first), Url::fromFilePath(second)};
    ASSERT_EQ(target->draggingEntered(drag), DragOperation::Copy);
    EXPECT_TRUE(button().highlighted);

    EXPECT_TRUE(target->performDragOperation(drag));
    // The drop itself turns the highlight off, with no draggingExited() in between.
    EXPECT_FALSE(button().highlighted);

    ASSERT_TRUE(waitForRecords(1));
    std::vector<std::string> expected = {"--gui", "--origin", "drop", first.string(), second.string()};
    EXPECT_EQ(records()[0], expected);
    // Files dropped by URL are sent from where they lie, so no copy and no cache folder is made.
    EXPECT_FALSE(fs::exists(caches / "de.orvik.quillora"));
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(StatusDropTargetTest, UrlsWinOverPromises) {
    auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf"}, openGate());
    FakeDrag drag;
    drag.urls = {Url::fromFilePath(first)};
    drag.promises = {promises};

    EXPECT_TRUE(target->performDragOperation(drag));
    ASSERT_TRUE(waitForRecords(1));
    std::vector<std::string> expected = {"--gui", "--origin", "drop", first.string()};
    EXPECT_EQ(records()[0], expected);
    // The source is never asked to write, although its gate is open and it could have delivered at
    // once.
    EXPECT_EQ(promises->calls, 0);
    EXPECT_FALSE(fs::exists(caches / "de.orvik.quillora"));
}

TEST_F(StatusDropTargetTest, FileUrlsAfterOwnerIsGoneCountAsDone) {
    FakeDrag drag;
    drag.urls = {Url::fromFilePath(first)};
    // An empty weak pointer stands for an owner already gone. The drop still returns true, though
    // nothing is sent.
    StatusDropTarget orphan{std::weak_ptr<Handoff>(), lightUp()};
    EXPECT_TRUE(orphan.performDragOperation(drag));
    expectNothingSentBefore();
}

TEST_F(StatusDropTargetTest, PromisedFilesArriveInAPrivateFolderAndAreSentInCompletionOrder) {
    std::promise<void> release;
    auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"erste.pdf", "zweite.pdf"},
                                                   release.get_future().share());
    promises->order = {1, 0};  // the second file finishes first
    FakeDrag drag;
    drag.promises = {promises};

    // The gate is still closed here, so a drop that waited for its files would hang on this line.
    EXPECT_TRUE(target->performDragOperation(drag));  // returns before any file arrived
    std::vector<fs::path> folders = dropFolders();
    ASSERT_EQ(folders.size(), 1u);
    fs::path folder = folders[0];
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    for (const fs::path& made : {caches / "de.orvik.quillora", caches / "de.orvik.quillora" / "drop", folder}) {
        EXPECT_EQ(modeOf(made), 0700u) << made;
    }
    // Running the queue while the gate is closed shows that the tool is not started ahead of the
    // files.
    platform.queue.runPending();
    EXPECT_TRUE(records().empty());

    release.set_value();
    ASSERT_TRUE(waitForRecords(1));
    std::vector<std::string> expected = {"--gui", "--origin", "drop", (folder / "zweite.pdf").string(),
                                         (folder / "erste.pdf").string()};
    EXPECT_EQ(records()[0], expected);
    // The send tool's exit removes the drop folder with its files.
    EXPECT_TRUE(waitUntilGone(folder));
}

TEST_F(StatusDropTargetTest, PromisesFromSeveralSourcesWaitForAll) {
    std::promise<void> late;
    auto early = std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf"}, openGate());
    auto slow = std::make_shared<FakePromises>(std::vector<std::string>{"b.pdf", "c.pdf"}, late.get_future().share());
    FakeDrag drag;
    drag.promises = {early, slow};

    EXPECT_TRUE(target->performDragOperation(drag));
    ASSERT_EQ(dropFolders().size(), 1u);
    fs::path folder = dropFolders()[0];
    // After the join the first source has delivered everything. The queue then runs with one of
    // three files in place, so a send that waited for the first source alone would leave a record.
    early->worker.join();
    platform.queue.runPending();
    EXPECT_TRUE(records().empty());

    late.set_value();
    ASSERT_TRUE(waitForRecords(1));
    std::vector<std::string> expected = {"--gui", "--origin", "drop", (folder / "a.pdf").string(),
                                         (folder / "b.pdf").string(), (folder / "c.pdf").string()};
    EXPECT_EQ(records()[0], expected);
}

TEST_F(StatusDropTargetTest, EachPromiseDropGetsItsOwnFolder) {
    // Both sources promise the same file name, so in a shared folder the second file would
    // overwrite the first.
    auto one = std::make_shared<FakePromises>(std::vector<std::string>{"same.pdf"}, openGate());
    auto two = std::make_shared<FakePromises>(std::vector<std::string>{"same.pdf"}, openGate());
    FakeDrag dragOne, dragTwo;
    dragOne.promises = {one};
    dragTwo.promises = {two};

    EXPECT_TRUE(target->performDragOperation(dragOne));
    EXPECT_TRUE(target->performDragOperation(dragTwo));
    ASSERT_TRUE(waitForRecords(2));
    auto all = records();
    // Three options and one path make four arguments, so index 3 is the file. The size is checked
    // first because the comparison below reads that index.
    ASSERT_EQ(all[0].size(), 4u);
    ASSERT_EQ(all[1].size(), 4u);
    EXPECT_NE(fs::path(all[0][3]).parent_path(), fs::path(all[1][3]).parent_path());
}

TEST_F(StatusDropTargetTest, FailedPromisesAreLeftOut) {
    auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"gut.pdf", "kaputt.pdf"}, openGate());
    promises->failing = {"kaputt.pdf"};
    FakeDrag drag;
    drag.promises = {promises};

    EXPECT_TRUE(target->performDragOperation(drag));
    ASSERT_EQ(dropFolders().size(), 1u);
    fs::path folder = dropFolders()[0];  // taken now: the tool's exit removes it
    ASSERT_TRUE(waitForRecords(1));
    // One failure does not hold up the drop: the failed name still counts as finished but is
    // missing from the arguments.
    std::vector<std::string> expected = {"--gui", "--origin", "drop", (folder / "gut.pdf").string()};
    EXPECT_EQ(records()[0], expected);
}

TEST_F(StatusDropTargetTest, WhenEveryPromiseFailsNothingIsSentAndTheFolderGoes) {
    auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf", "b.pdf"}, openGate());
    promises->failing = {"a.pdf", "b.pdf"};
    FakeDrag drag;
    drag.promises = {promises};

    EXPECT_TRUE(target->performDragOperation(drag));
    promises->worker.join();
    // The condition is never true, so the queue runs until the limit of 0.2. The join before it
    // makes sure that both failures have been reported by then.
    platform.queue.runUntil([] { return false; }, 0.2);  // lets the posted completion run
    expectNothingSentBefore();
    EXPECT_TRUE(dropFolders().empty());
}

TEST_F(StatusDropTargetTest, PromisesCompletingAfterOwnerOrTargetIsGoneSendNothing) {
    for (bool dropTarget : {false, true}) {
        SCOPED_TRACE(dropTarget ? "target gone" : "owner gone");
        auto owner = std::make_shared<Handoff>();
        auto local = std::make_unique<StatusDropTarget>(owner, lightUp());
        auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf"}, openGate());
        FakeDrag drag;
        drag.promises = {promises};

        EXPECT_TRUE(local->performDragOperation(drag));
        // After the join the file is written and reported, but its completion has not run because
        // the queue has not been run yet. Dropping the owner or the target now falls exactly
        // between the two.
        promises->worker.join();
        if (dropTarget) local.reset(); else owner.reset();
        platform.queue.runUntil([] { return false; }, 0.2);
    }
    expectNothingSentBefore();
    // One folder is left from each of the two rounds, as neither drop came to a send.
    EXPECT_EQ(dropFolders().size(), 2u);
}

TEST_F(StatusDropTargetTest, PromiseDropIsRefusedWhenTheFolderCannotBeMade) {
    fs::create_directories(caches);
    // A plain file where the folder should be makes creating it fail. The drop must then be
    // refused before the source is asked for anything, hence no calls.
    std::ofstream(caches / "de.orvik.quillora") << "a file in the way";
    auto promises = std::make_shared<FakePromises>(std::vector<std::string>{"a.pdf"}, openGate());
    FakeDrag drag;
    drag.promises = {promises};

    EXPECT_FALSE(target->performDragOperation(drag));
    EXPECT_EQ(promises->calls, 0);
}

} // namespace
