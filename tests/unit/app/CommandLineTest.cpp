#include <gtest/gtest.h>
#include <fstream>
#include "app/CommandLine.h"
#include "texts/Texts.h"
#include "support/TemporaryFolder.h"

namespace quillora {
namespace {

using CommandLine::Action;

// One row of the option table. `refused` is the offending argument exactly as typed, including any
// value after "=", and is empty when nothing was refused.
struct OptionCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    std::string refused;
};

class CommandLineOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOptions, DecidesWhatTheLaunchDoes) {
    CommandLine::Request request = CommandLine::parse(GetParam().arguments, "/work");
    EXPECT_EQ(request.action, GetParam().action);
    EXPECT_EQ(request.refused, GetParam().refused);
    // A file named before the option must not survive in the request: for "a.pdf --version" the
    // list has to be empty although a.pdf came first.
    if (request.action != Action::run) {
        EXPECT_TRUE(request.files.empty());
    }
}

// Options count at any position until "--" ends them, so "a.pdf -v" is refused while "-- -x" runs
// with -x as a file. The lambda turns `name` into the test's name, so names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineOptions, ::testing::Values(
    OptionCase{"Nothing", {}, Action::run, ""},
    OptionCase{"Version", {"--version"}, Action::version, ""},
    OptionCase{"Help", {"--help"}, Action::help, ""},
    OptionCase{"ShortHelp", {"-h"}, Action::help, ""},
    OptionCase{"VersionAfterAFile", {"a.pdf", "--version"}, Action::version, ""},
    OptionCase{"UnknownLongOption", {"--verbose"}, Action::refuse, "--verbose"},
    OptionCase{"UnknownShortOption", {"-x"}, Action::refuse, "-x"},
    OptionCase{"GtkOption", {"--display=:1"}, Action::refuse, "--display=:1"},
    OptionCase{"OptionAfterAFile", {"a.pdf", "-v"}, Action::refuse, "-v"},
    OptionCase{"DashFileAfterEndOfOptions", {"--", "-x"}, Action::run, ""},
    OptionCase{"DashFileAsRelativePath", {"./-x"}, Action::run, ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct FileCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> files;   // file URLs' paths, in order
};

class CommandLineFiles : public ::testing::TestWithParam<FileCase> {};

// The files must come back as file URLs whose decoded paths match the row in order. The action is
// asserted first because the file list means something for a run alone.
TEST_P(CommandLineFiles, MakesPathsAbsoluteAndKeepsOnlyFiles) {
    CommandLine::Request request = CommandLine::parse(GetParam().arguments, "/home/anna/Briefe");
    ASSERT_EQ(request.action, Action::run);
    std::vector<std::string> paths;
    for (const Url& url : request.files) {
        EXPECT_TRUE(url.isFile()) << url.string();
        paths.push_back(url.filePath().string());
    }
    EXPECT_EQ(paths, GetParam().files);
}

// Worked row: "./-x.pdf", "--", "-y.pdf" gives two files, as the "--" itself is swallowed and the
// leading dash of the second is no option any more. Empty arguments and web addresses vanish
// without turning the run into a refusal.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineFiles, ::testing::Values(
    FileCase{"Relative", {"Befund.pdf"}, {"/home/anna/Briefe/Befund.pdf"}},
    FileCase{"Absolute", {"/tmp/a b.pdf"}, {"/tmp/a b.pdf"}},
    FileCase{"DotPiecesDropped", {"./x/./y.pdf", "/tmp//z.pdf"}, {"/home/anna/Briefe/x/y.pdf", "/tmp/z.pdf"}},
    FileCase{"DashFile", {"./-x.pdf", "--", "-y.pdf"}, {"/home/anna/Briefe/-x.pdf", "/home/anna/Briefe/-y.pdf"}},
    FileCase{"FileAddress", {"file:///tmp/Arzt%20Brief.pdf"}, {"/tmp/Arzt Brief.pdf"}},
    FileCase{"WebAddressDropped", {"https://example.invalid/a.pdf", "b.pdf"}, {"/home/anna/Briefe/b.pdf"}},
    FileCase{"LocalhostFileAddress", {"file://localhost/tmp/a.pdf", "FILE:///tmp/b.pdf"}, {"/tmp/a.pdf", "/tmp/b.pdf"}},
    FileCase{"EmptyArgumentDropped", {"", "c.pdf"}, {"/home/anna/Briefe/c.pdf"}},
    FileCase{"OrderKept", {"b.pdf", "a.pdf"}, {"/home/anna/Briefe/b.pdf", "/home/anna/Briefe/a.pdf"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A file address that names no absolute local file is refused, never read as a file of the
// working folder, an option of the send tool, a shorter path or another host's file.
TEST(CommandLine, FileAddressesNamingNoAbsoluteLocalFileAreRefused) {
    // Each address is paired with a plain file, so the test also shows that one bad address
    // neither stops the launch nor takes its neighbour along.
    for (const char* address : {"file:relative.pdf", "file:--x", "File:a.pdf", "file:///tmp/a%00b.pdf",
                                "file:///tmp/a%2Fb.pdf", "file://otherhost/x", "file:///tmp/a.pdf?b", "file:%zz"}) {
        CommandLine::Request request = CommandLine::parse({address, "kept.pdf"}, "/home/anna/Briefe");
        ASSERT_EQ(request.action, Action::run) << address;
        ASSERT_EQ(request.files.size(), 1u) << address;
        EXPECT_EQ(request.files[0].filePath(), "/home/anna/Briefe/kept.pdf") << address;
        EXPECT_EQ(request.refusedAddresses, 1) << address;
    }
}

// "dirlink/.." is the folder above the link's target; resolving it by text names another file.
TEST(CommandLine, PathThroughASymlinkAndUpNamesTheFileTheKernelFinds) {
    test::TemporaryFolder folder;
    auto root = folder.path();
    std::filesystem::create_directories(root / "deep/inner");
    std::filesystem::create_directory_symlink(root / "deep/inner", root / "dirlink");
    // Both streams are temporaries that close at the end of their statement, so the contents are
    // on disk before they are read back below.
    std::ofstream(root / "deep/x.pdf") << "right";
    std::ofstream(root / "x.pdf") << "wrong";

    // dirlink leads to deep/inner, so dirlink/.. is deep and the file is deep/x.pdf. Dropping
    // "dirlink/.." as text would give x.pdf in the root, which holds "wrong".
    CommandLine::Request request = CommandLine::parse({"dirlink/../x.pdf"}, root);
    ASSERT_EQ(request.files.size(), 1u);
    // Opening the file and comparing its content leaves the spelling of the path free, as long as
    // the kernel ends at the right file.
    std::ifstream opened(request.files[0].filePath());
    std::string content;
    opened >> content;
    EXPECT_EQ(content, "right");
}

TEST(CommandLine, TextsSayWhatToDo) {
    EXPECT_EQ(CommandLine::versionText("1.2.3"), "Quillora 1.2.3\n");
    EXPECT_EQ(CommandLine::helpText(), Texts::get("cli.help"));
    EXPECT_TRUE(CommandLine::helpText().starts_with("Aufruf: quillora [DATEI...]\n"));
    EXPECT_NE(CommandLine::helpText().find("--version"), std::string::npos);
    std::string refusal = CommandLine::refusalText("-x");
    EXPECT_TRUE(refusal.starts_with("quillora: unbekannte Option '-x'\n")) << refusal;
    EXPECT_NE(refusal.find("./-x"), std::string::npos);
    EXPECT_NE(refusal.find("quillora --help"), std::string::npos);
}

} // namespace
} // namespace quillora
