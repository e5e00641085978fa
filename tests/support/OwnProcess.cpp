#include "support/OwnProcess.h"
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <vector>

extern char** environ;

namespace quillora::test {

namespace {

// GoogleTest counts a test that has yet to run as passed, so the ended ones are counted here.
int endedTests = 0;

struct CountsEndedTests : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ++endedTests; }
};

const bool counting = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CountsEndedTests);
    return true;
}();

} // namespace

bool anotherTestRanInThisProcess() { return counting && endedTests > 0; }

bool passesInAProcessOfItsOwn() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = "/proc/self/exe";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace quillora::test
