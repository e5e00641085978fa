#include <gtest/gtest.h>
#include <ostream>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <set>
#include "HandoffFixtures.h"
#include "handoff/Handoff.h"
#include "platform/Bundle.h"
#include "support/RecordingLog.h"
#include "support/TestPlatform.h"

namespace quillora {
namespace {

using test::eventually;
using test::recordedCalls;

class SendToolLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        records = folder.path() / "records";
        // The recording script redirects into this folder and does not create it, so it has to
        // exist before a tool runs.
        std::filesystem::create_directories(records);
        delegate = std::make_shared<Handoff>();
    }
    // The main bundle is global state, so it is reset here, before the next test and before the
    // temporary folder member is destroyed.
    void TearDown() override { Bundle::setMainForTesting(std::nullopt); }

    // A bundle whose send tool records its arguments and then runs `tail`.
    void useTool(const std::string& tail = "exit 0") {
        // The tool is looked up through the main bundle, so a test has to call this before handing
        // over any files that should arrive.
        Bundle::setMainForTesting(test::makeBundle(folder.path(), test::recordingScript(records, tail)));
    }
    std::filesystem::path toolPath() const {
        return folder.path() / "Quillora.app" / "Contents" / "Resources" / "orvik-send";
    }
    std::filesystem::path makeCleanUpFolder(const std::string& name) {
        std::filesystem::path item = folder.path() / name;
        test::writeFile(item / "promised.pdf", "%PDF-1.4\n");
        return item;
    }
    // The script records before it runs its tail, so this tells that tools have started, not that
    // they have ended. Waiting for "at least" lets surplus calls through; tests that allow no more
    // check the exact number afterwards.
    bool callsRecorded(std::size_t count) {
        return eventually([&] { return recordedCalls(records).size() >= count; });
    }

    // Declared first and therefore destroyed last, after the delegate and the platform that may
    // still be using files in it.
    test::TemporaryFolder folder;
    std::filesystem::path records;
    test::TestPlatform platform;
    std::shared_ptr<Handoff> delegate;
};

TEST_F(SendToolLaunchTest, OpenWithStartsOneToolWithTheFilesInOrderAndDropsOtherUrls) {
    useTool();
    std::vector<Url> urls{
        Url::fromFilePath("/data/b.pdf"),
        *Url::parse("https://www.example.org/a.pdf"),
        Url::fromFilePath("/data/a.pdf"),
        *Url::parse("mailto:praxis@example.org"),
        Url::fromFilePath("/data/Ordner"),
    };
    delegate->openUrls(urls);

    ASSERT_TRUE(callsRecorded(1));
    auto calls = recordedCalls(records);
    // Five URLs make one call: the https and mailto addresses fall out, and the remaining three
    // keep their order.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--gui", "--origin", "open", "/data/b.pdf", "/data/a.pdf",
                                                  "/data/Ordner"}));
}

// Every entry point ends here, so this is where a file address naming no absolute local file is
// refused, once, with a line of the log that does not name the file.
TEST_F(SendToolLaunchTest, FileAddressesNamingNoAbsoluteLocalFileAreRefusedEachWithALogLine) {
    useTool();
    test::RecordingLog log;
    // In turn: a relative path, a name that would read as an option, an encoded NUL at which a C
    // string would end, an encoded slash inside a name, and a file on another host.
    const char* refused[] = {"file:relative.pdf", "file:--x", "file:///data/a%00b.pdf", "file:///data/a%2Fb.pdf",
                             "file://otherhost/data/x.pdf"};
    std::vector<Url> urls;
    for (const char* text : refused) urls.push_back(*Url::parse(text));
    // The host "localhost" means this machine, so this address is accepted. It also shows that
    // refused neighbours do not hold back a good file, and gives the test a call to wait for.
    urls.push_back(*Url::parse("file://localhost/data/ok.pdf"));
    delegate->openUrls(urls);

    ASSERT_TRUE(callsRecorded(1));
    EXPECT_EQ(recordedCalls(records).at(0), (std::vector<std::string>{"--gui", "--origin", "open", "/data/ok.pdf"}));
    std::size_t lines = 0;
    for (const auto& line : log.lines()) {
        if (line.area != "send") continue;
        ++lines;
        EXPECT_EQ(line.level, LogLevel::warning);
        // Three of the refused addresses contain "data", so a message quoting one of those would
        // be caught here.
        EXPECT_EQ(line.message.find("data"), std::string::npos) << line.message;
    }
    EXPECT_EQ(lines, std::size(refused));
}

TEST_F(SendToolLaunchTest, PathsArriveByteForByteAsSingleArguments) {
    useTool();
    std::vector<std::string> paths{
        "/tmp/with blank.pdf",
        "/tmp/it's \"quoted\".pdf",
        "/tmp/line\nbreak.pdf",
        "/tmp/Ärztebrief Müller.pdf",
        std::string("/tmp/latin1-\xe4.pdf"),
        "/tmp/$HOME `id` *.pdf",
        "/tmp/100% #1?.pdf",
    };
    // Each path has to survive the trip through a URL: "%", "#" and "?" have a meaning there, and
    // the single byte 0xE4 is not valid UTF-8. Quotes, "$HOME" and "*" would change if a shell
    // ever read the line.
    std::vector<Url> urls;
    for (const auto& path : paths) urls.push_back(Url::fromFilePath(path));
    delegate->sendToPhone(urls, "drop", std::nullopt);

    ASSERT_TRUE(callsRecorded(1));
    std::vector<std::string> expected{"--gui", "--origin", "drop"};
    expected.insert(expected.end(), paths.begin(), paths.end());
    EXPECT_EQ(recordedCalls(records).at(0), expected);
}

// Nothing to observe happens on these calls, so each is followed by one that does start the tool:
// once that one is recorded, the earlier call has had every chance to show.
TEST_F(SendToolLaunchTest, NothingStartsForAnEmptyListOrOnlyNonFileUrls) {
    useTool();
    std::filesystem::path item = makeCleanUpFolder("kept");
    // No tool starts, so there is no exit after which the item could be removed; the check at the
    // end expects it untouched.
    delegate->sendToPhone({}, "drop", item);
    delegate->openUrls({*Url::parse("https://127.0.0.2/x.pdf"), *Url::parse("about:blank")});
    delegate->openUrls({});

    delegate->sendToPhone({Url::fromFilePath("/data/marker.pdf")}, "open", std::nullopt);
    ASSERT_TRUE(callsRecorded(1));
    auto calls = recordedCalls(records);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].back(), "/data/marker.pdf");
    EXPECT_TRUE(std::filesystem::exists(item / "promised.pdf"));
}

TEST_F(SendToolLaunchTest, WithoutTheToolNothingHappens) {
    // This bundle has its Resources folder but no orvik-send in it.
    Bundle::setMainForTesting(folder.path() / "Empty.app");
    std::filesystem::create_directories(folder.path() / "Empty.app" / "Contents" / "Resources");
    std::filesystem::path item = makeCleanUpFolder("kept");
    test::RecordingLog log;
    delegate->openUrls({Url::fromFilePath("/data/a.pdf")});
    delegate->sendToPhone({Url::fromFilePath("/data/a.pdf")}, "drop", item);
    // The user's files were not sent: each call says so once.
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_TRUE(line.level == LogLevel::warning && line.area == "send") << line.message;

    useTool();
    delegate->sendToPhone({Url::fromFilePath("/data/later.pdf")}, "drop", std::nullopt);
    ASSERT_TRUE(callsRecorded(1));
    // One record means the two earlier calls were dropped, not kept back until a tool turned up.
    EXPECT_EQ(recordedCalls(records).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(item / "promised.pdf"));
}

struct ExitCase {
    const char* name;
    const char* tail;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name << ": " << c.tail; }

// Combines the launch fixture with a parameter, so that each kind of exit gets its own folder,
// bundle and delegate.
class CleanUpAfterExitTest : public SendToolLaunchTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CleanUpAfterExitTest, TheCleanUpItemGoesAfterAnyExit) {
    useTool(GetParam().tail);
    std::filesystem::path item = makeCleanUpFolder("drop");
    delegate->sendToPhone({Url::fromFilePath(item / "promised.pdf")}, "drop", item);

    ASSERT_TRUE(callsRecorded(1));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(item); }));
}

// In "killed" the script sends SIGKILL to itself and so ends by a signal, without an exit status.
// The last argument names each test after its case, which is why the names must be unique and made
// of plain letters.
INSTANTIATE_TEST_SUITE_P(Exits, CleanUpAfterExitTest,
                         ::testing::Values(ExitCase{"success", "exit 0"}, ExitCase{"failure", "exit 3"},
                                           ExitCase{"killed", "kill -KILL $$"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SendToolLaunchTest, AFailedLaunchKeepsTheCleanUpItem) {
    useTool();
    std::filesystem::permissions(toolPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::path kept = makeCleanUpFolder("kept");
    delegate->sendToPhone({Url::fromFilePath(kept / "promised.pdf")}, "drop", kept);

    // A working launch afterwards: its item going shows that handlers have run by now.
    std::filesystem::permissions(toolPath(), std::filesystem::perms::owner_all);
    std::filesystem::path removed = makeCleanUpFolder("removed");
    delegate->sendToPhone({Url::fromFilePath(removed / "promised.pdf")}, "drop", removed);
    ASSERT_TRUE(platform.queue.runUntil([&] { return !std::filesystem::exists(removed); }, 30));

    EXPECT_TRUE(std::filesystem::exists(kept / "promised.pdf"));
    EXPECT_EQ(recordedCalls(records).size(), 1u);
}

TEST_F(SendToolLaunchTest, TwoCallsRunSideBySide) {
    // Each tool waits until both have started; only calls that run at the same time both get there.
    std::string quoted = "'" + records.string() + "'";
    useTool(": > " + quoted + "/$$.started\n"
            "i=0\n"
            "while [ $(ls " + quoted + " | grep -c '\\.started$') -lt 2 ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
            "[ $(ls " + quoted + " | grep -c '\\.started$') -ge 2 ] && : > " + quoted + "/$$.together\n"
            "exit 0");
    delegate->openUrls({Url::fromFilePath("/data/one.pdf")});
    delegate->openUrls({Url::fromFilePath("/data/two.pdf")});

    auto together = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(records))
            count += entry.path().extension() == ".together";
        return count;
    };
    EXPECT_TRUE(platform.queue.runUntil([&] { return together() == 2; }, 60));
}

// A burst of hand-offs (a script calling Open in a loop) reaches the tool once each.
TEST_F(SendToolLaunchTest, ABurstOfHandOffsStartsOneToolForEach) {
    useTool();
    const std::vector<std::string> names{"/data/1.pdf", "/data/2.pdf", "/data/3.pdf", "/data/4.pdf"};
    for (const auto& name : names) delegate->openUrls({Url::fromFilePath(name)});
    ASSERT_TRUE(platform.queue.runUntil([&] { return recordedCalls(records).size() >= names.size(); }, 30));
    std::multiset<std::string> sent;
    for (const auto& call : recordedCalls(records)) sent.insert(call.back());
    EXPECT_EQ(sent, std::multiset<std::string>(names.begin(), names.end()));
}

// The real send tool of the built bundle, with its call log.
TEST_F(SendToolLaunchTest, TheBundledToolLogsTheCall) {
    Bundle::setMainForTesting(std::filesystem::path(QUILLORA_BUNDLE_DIR));
    std::filesystem::path log = folder.path() / "send.log";
    test::ScopedEnvironment logVariable("ORVIK_SEND_LOG", log.string());
    test::ScopedEnvironment noWindow("ORVIK_SEND_GUI", "0");
    std::filesystem::path item = makeCleanUpFolder("drop folder");

    delegate->sendToPhone({Url::fromFilePath(item / "promised.pdf"), Url::fromFilePath("/data/Brief Ä.pdf")},
                          "drop", item);

    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(item); }));
    std::string line = test::readFile(log);
    ASSERT_TRUE(line.ends_with("}\n")) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    nlohmann::json logged = nlohmann::json::parse(line);
    EXPECT_EQ(logged.at("args"), nlohmann::json({"--gui", "--origin", "drop", (item / "promised.pdf").string(),
                                                 "/data/Brief Ä.pdf"}));
    EXPECT_EQ(logged.at("uid"), ::getuid());
}

} // namespace
} // namespace quillora
