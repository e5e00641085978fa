#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include "InstalledItems.h"
#include "platform/Task.h"

namespace quillora {
namespace {

const std::filesystem::path tool = std::filesystem::path(QUILLORA_BUNDLE_DIR) / "Contents" / "Resources" / "orvik-send";

struct CommandLineCase {
    std::vector<std::string> arguments;
    int status;
};

// GoogleTest finds this by its name and prints a failing case with it; the brackets make empty
// arguments and blanks visible.
void PrintTo(const CommandLineCase& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << "[" << argument << "]";
}

class OrvikSendToolTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    test::TemporaryFolder folder;
    test::ScopedEnvironment noWindow{"ORVIK_SEND_GUI", "0"};
    test::ScopedEnvironment noDisplay{"DISPLAY", ""};
};

TEST_P(OrvikSendToolTest, AnswersTheCommandLineAndLogsIt) {
    std::filesystem::path log = folder.path() / "calls.log";
    test::ScopedEnvironment logVariable("ORVIK_SEND_LOG", log.string());

    Task::Result result = Task::run(tool, GetParam().arguments);

    EXPECT_EQ(result.status, GetParam().status) << result.output;
    nlohmann::json logged = nlohmann::json::parse(test::readFile(log));
    EXPECT_EQ(logged.at("args"), nlohmann::json(GetParam().arguments));
    EXPECT_EQ(logged.at("uid"), ::getuid());
}

// Status 0 takes an origin with at least one path, or --from-print with --title and exactly one
// path. An empty title passes but an empty path does not, and "-d" after the first path counts as
// a file.
INSTANTIATE_TEST_SUITE_P(Forms, OrvikSendToolTest, ::testing::Values(
    CommandLineCase{{"--gui", "--origin", "open", "/tmp/a.pdf"}, 0},
    CommandLineCase{{"--gui", "--origin", "finder", "/tmp/a b.pdf", "/tmp/--c.pdf", "-d"}, 0},
    CommandLineCase{{"--gui", "--from-print", "--title", "Befund \"7\"", "/tmp/print.pdf"}, 0},
    CommandLineCase{{"--gui", "--from-print", "--title", "", "/tmp/print.pdf"}, 0},
    CommandLineCase{{"--origin", "drop", "/tmp/a.pdf"}, 0},
    CommandLineCase{{}, 2},
    CommandLineCase{{"--help"}, 2},
    CommandLineCase{{"--gui"}, 2},
    CommandLineCase{{"--gui", "--origin"}, 2},
    CommandLineCase{{"--gui", "--origin", "open"}, 2},
    CommandLineCase{{"--gui", "--origin", "--gui", "/tmp/a.pdf"}, 2},
    CommandLineCase{{"--gui", "--from-print", "/tmp/print.pdf"}, 2},
    CommandLineCase{{"--gui", "--from-print", "--title", "T"}, 2},
    CommandLineCase{{"--gui", "--from-print", "--title", "T", "/tmp/a.pdf", "/tmp/b.pdf"}, 2},
    CommandLineCase{{"--gui", "--from-print", "--title", "T", ""}, 2}));

TEST(OrvikSendToolRun, WithoutTheLogVariableNothingIsWrittenAndTheFilesStayAsTheyAre) {
    test::TemporaryFolder folder;
    test::ScopedEnvironment noWindow("ORVIK_SEND_GUI", "0");
    test::ScopedEnvironment noLog("ORVIK_SEND_LOG", "");
    std::filesystem::path document = folder.path() / "Befund Müller.pdf";
    test::writeFile(document, "%PDF-1.4\n%%EOF\n", 0644);
    // The snapshot includes the folder itself, so a file created beside the document would show as
    // a new key.
    test::Snapshot before = test::snapshot(folder.path());

    Task::Result result = Task::run(tool, {"--gui", "--origin", "drop", document.string()});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(test::snapshot(folder.path()), before);
}

TEST(OrvikSendToolRun, CallsSideBySideEachLogOneWholeLine) {
    test::TemporaryFolder folder;
    test::ScopedEnvironment noWindow("ORVIK_SEND_GUI", "0");
    std::filesystem::path log = folder.path() / "calls.log";
    test::ScopedEnvironment logVariable("ORVIK_SEND_LOG", log.string());
    // Each path is over 3000 bytes long, so a line written in several pieces could mix with those
    // of the other runs.
    std::string longPath = "/tmp/" + std::string(3000, 'x') + ".pdf";

    std::vector<std::shared_ptr<Task>> tasks;
    for (int i = 0; i < 8; ++i) {
        TaskOptions options;
        options.executable = tool;
        options.arguments = {"--gui", "--origin", "drop", longPath + std::to_string(i)};
        tasks.push_back(Task::launch(options));
    }
    // The log is complete once all eight processes have ended.
    for (auto& task : tasks) task->waitUntilExit();

    std::istringstream lines(test::readFile(log));
    int count = 0;
    // Two lines run together would fail to parse, and a lost one would leave the count below
    // eight.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(nlohmann::json::parse(line).at("args").size(), 4u);
    EXPECT_EQ(count, 8);
}

} // namespace
} // namespace quillora
