// The file watch on real files in a temporary folder, through the default GLib main context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include "platform/FileWatch.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"
#include "MainLoop.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool reported;
};

TEST(FileWatch, ReportsChangesOfTheContentNotOfTheAttributes) {
    const Case cases[] = {
        {"a new file renamed over it, as dpkg installs",
         [](const fs::path& file) {
             test::writeFile(file.string() + ".dpkg-new", "new");
             fs::rename(file.string() + ".dpkg-new", file);
         }, true},
        {"written in place", [](const fs::path& file) { test::writeFile(file, "other"); }, true},
        {"removed", [](const fs::path& file) { fs::remove(file); }, true},
        {"its mode changed", [](const fs::path& file) { chmod(file.c_str(), 0600); }, false},
        {"a neighbour written", [](const fs::path& file) { test::writeFile(file.parent_path() / "other", "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder temp;
        fs::path file = temp.path() / "Info.plist";
        test::writeFile(file, "old");
        int calls = 0;
        auto watch = watchFile(file, [&] { ++calls; });
        ASSERT_TRUE(watch);
        c.change(file);
        if (c.reported) {
            EXPECT_TRUE(testing::runMainLoopUntil([&] { return calls > 0; }));
        } else {
            testing::runMainLoopFor(300ms);
            EXPECT_EQ(calls, 0);
        }
        // Once the watch is gone nothing reaches its caller.
        watch.reset();
        int before = calls;
        test::writeFile(file, "after");
        testing::runMainLoopFor(300ms);
        EXPECT_EQ(calls, before);
    }
}

} // namespace
} // namespace quillora
