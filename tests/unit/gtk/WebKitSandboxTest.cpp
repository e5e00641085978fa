#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/linux/gtk/WebKitSandbox.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

class WebKitSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillora-sandbox-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // A stand-in for bubblewrap that records its arguments and answers with `status`.
    fs::path standIn(int status) {
        fs::path tool = folder / "bwrap";
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder / "args").string() << "'\nexit "
                            << status << "\n";
        fs::permissions(tool, fs::perms(0755));
        return tool;
    }

    fs::path folder;
};

TEST_F(WebKitSandbox, UsedOnlyWhereBubblewrapCanSetUpItsNamespaces) {
    EXPECT_TRUE(bubblewrapWorks(standIn(0)));
    std::ifstream args(folder / "args");
    std::string all((std::istreambuf_iterator<char>(args)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("--unshare-pid"), std::string::npos);
    EXPECT_NE(all.find("--ro-bind\n/\n/\n"), std::string::npos);

    // A chroot or container where / cannot be remounted makes bubblewrap fail.
    EXPECT_FALSE(bubblewrapWorks(standIn(1)));
    EXPECT_FALSE(bubblewrapWorks(folder / "missing"));
}

} // namespace
} // namespace quillora
