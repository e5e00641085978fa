#include <gtest/gtest.h>
#include <glib.h>
#include <plist/plist.h>
#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include "InstalledItems.h"
#include "support/OddFiles.h"
#include "handoff/ShellIntegration.h"
#include "handoff/Workflow.h"
#include "platform/PropertyList.h"
#include "platform/Task.h"

namespace quillora {
namespace {

using test::eventually;
using test::readFile;
using test::recordedCalls;
using test::snapshot;
using test::writeFile;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// regular file of mode 0100755 gives 0755. A failed stat is reported but does not stop the test;
// the zeroed struct then gives 0.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Goes from value to XML to a library node to binary bytes. The value must be one that toXml can
// render, because the optional is read without a check.
std::string binaryPlist(const PlistValue& value) {
    // The platform writes XML only; a binary list is made with the library directly.
    std::optional<std::string> xml = plist::toXml(value);
    plist_t node = nullptr;
    plist_from_xml(xml->data(), static_cast<uint32_t>(xml->size()), &node);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // Binary lists can hold zero bytes, so the length is passed along. The copy has to be made
    // before free() releases the library's buffer.
    std::string result(bytes, length);
    free(bytes);
    plist_free(node);
    return result;
}

// One refresh adds one line to the log, so the newline count is the number of refreshes since the
// home was made.
std::size_t refreshes(const test::ShellHome& home) {
    std::string log = readFile(home.refreshLog());
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
}

// Ends with the opening quote of the tool's path, and the tail begins with the closing one, so a
// test puts the plain path between them. That matches only for a path without a single quote in
// it.
const std::string expectedScriptHead =
    "#!/bin/sh\n# OrvikQuillora: Drucken \xe2\x80\xba PDF \xe2\x80\xba Orvik. $1 title, $2 options, $3 PDF.\nexec '";
// Title and PDF are quoted so that spaces stay inside one argument. The print options in $2 are
// not handed on.
const std::string expectedScriptTail = "' --gui --from-print --title \"$1\" \"$3\"\n";

TEST(ShellIntegrationTest, FirstLaunchInstallsEveryItemAndRefreshes) {
    test::ShellHome home;
    ShellIntegration::install();

    std::filesystem::path workflow = home.quickAction();
    EXPECT_EQ(readFile(workflow / "Contents" / "Info.plist"), *plist::toXml(Workflow::infoPlist("Mit Orvik signieren")));
    EXPECT_EQ(readFile(workflow / "Contents" / "document.wflow"), *plist::toXml(Workflow::document(home.tool())));
    EXPECT_EQ(snapshot(workflow).size(), 4u) << "the bundle, Contents and exactly two files";

    EXPECT_EQ(readFile(home.printService()), expectedScriptHead + home.tool().string() + expectedScriptTail);
    EXPECT_EQ(modeOf(home.printService()), 0755u);

    EXPECT_TRUE(std::filesystem::is_regular_file(home.desktopEntry()));
    EXPECT_EQ(modeOf(home.nautilusScript()), 0755u);
    EXPECT_TRUE(std::filesystem::is_regular_file(home.nemoAction()));
    EXPECT_EQ(modeOf(home.serviceMenu()), 0755u);
    EXPECT_EQ(modeOf(home.cajaScript()), 0755u);
    EXPECT_TRUE(std::filesystem::is_regular_file(home.thunarEntry()));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.fileManagerAction()));

    ASSERT_TRUE(eventually([&] { return refreshes(home) == 1; }));
    EXPECT_EQ(readFile(home.refreshLog()), (home.dataHome() / "applications").string() + "\n");
    // No folder of another platform's layout in a Linux home.
    EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
}

// The desktop rereads its list only when an entry point changed: the unchanged launch does not ask,
// the launch after a move does, so the count after it tells whether the one between asked too.
TEST(ShellIntegrationTest, SecondLaunchFromTheSamePlaceWritesNothingAndRefreshesNothing) {
    test::ShellHome home;
    ShellIntegration::install();
    // The first refresh must be in the log before the second launch, or its late line could be
    // taken for one the second launch caused.
    ASSERT_TRUE(eventually([&] { return refreshes(home) == 1; }));
    test::Snapshot before = snapshot(home.home());

    ShellIntegration::install();
    EXPECT_EQ(snapshot(home.home()), before);

    home.moveBundle("Moved");
    ShellIntegration::install();
    // Waits for two or more, not for exactly two, so that a surplus refresh ends the wait and is
    // reported by the exact comparison below.
    ASSERT_TRUE(eventually([&] { return refreshes(home) >= 2; }));
    EXPECT_EQ(refreshes(home), 2u);
}

// Earlier versions kept the two services below ~/Library. Ours go, with the folders they leave
// empty; anything else there stays, and so do the folders that hold it.
TEST(ShellIntegrationTest, OurServicesLeftBelowLibraryGoForeignOnesStay) {
    // With only our services planted, both folders become empty and Library goes as well. With the
    // foreign script, "PDF Services" keeps one file, so that folder and Library stay, while
    // "Services" still goes.
    struct Case {
        const char* name;
        bool foreign;
    };
    for (Case c : {Case{"OnlyOurs", false}, Case{"WithAForeignScript", true}}) {
        SCOPED_TRACE(c.name);
        test::ShellHome home;
        std::filesystem::path library = home.home() / "Library";
        writeFile(library / "Services" / "Mit Orvik signieren.workflow" / "Contents" / "Info.plist",
                  *plist::toXml(Workflow::infoPlist("Mit Orvik signieren")));
        // The second quick action uses the binary form, so recognising our own must work for both
        // encodings of Info.plist.
        writeFile(library / "Services" / "Sign with Orvik.workflow" / "Contents" / "Info.plist",
                  binaryPlist(Workflow::infoPlist("Sign with Orvik")));
        writeFile(library / "PDF Services" / "An Orvik senden", "#!/bin/sh\n# OrvikQuillora: old\n", 0755);
        if (c.foreign) writeFile(library / "PDF Services" / "Send to Orvik", "#!/bin/sh\necho theirs\n", 0755);

        ShellIntegration::install();

        EXPECT_FALSE(std::filesystem::exists(library / "Services"));
        EXPECT_FALSE(std::filesystem::exists(library / "PDF Services" / "An Orvik senden"));
        EXPECT_EQ(std::filesystem::exists(library / "PDF Services" / "Send to Orvik"), c.foreign);
        EXPECT_EQ(std::filesystem::exists(library), c.foreign);
        EXPECT_TRUE(std::filesystem::exists(home.printService()));
    }
}

TEST(ShellIntegrationTest, AMovedBundleGetsEveryItemRewrittenWithTheNewPath) {
    test::ShellHome home;
    ShellIntegration::install();
    std::string oldBundle = home.bundle().string();
    home.moveBundle("Moved");
    ShellIntegration::install();

    std::vector<std::filesystem::path> items = home.entryPoints();
    items.insert(items.end(), {home.quickAction() / "Contents" / "document.wflow", home.printService()});
    for (const auto& item : items) {
        std::string text = readFile(item);
        EXPECT_EQ(text.find(oldBundle), std::string::npos) << item;
        EXPECT_NE(text.find(home.bundle().string()), std::string::npos) << item;
    }
    EXPECT_EQ(modeOf(home.printService()), 0755u);
}

TEST(ShellIntegrationTest, AlteredPermissionsOfAnUnchangedScriptAreKept) {
    test::ShellHome home;
    ShellIntegration::install();
    // 0700 differs from the 0755 that install() sets on a new script, while the text stays the
    // same. A launch that reset the mode without having new text to write would show here.
    std::filesystem::permissions(home.printService(), static_cast<std::filesystem::perms>(0700));
    ShellIntegration::install();
    EXPECT_EQ(modeOf(home.printService()), 0700u);
}

TEST(ShellIntegrationTest, WithoutTheSendToolNothingHappens) {
    // The second argument leaves the send tool out of the bundle; the test adds it by hand further
    // down.
    test::ShellHome home("Apps", false);
    // Items of ours under the other titles would be removed by a launch that has the tool.
    writeFile(home.printService("Send to Orvik"), "#!/bin/sh\n# OrvikQuillora\n", 0755);
    test::Snapshot before = snapshot(home.home());

    ShellIntegration::install();

    EXPECT_EQ(snapshot(home.home()), before);
    // A later launch with the tool refreshes, so by its refresh this one would have shown.
    test::writeFile(home.tool(), test::recordingScript(home.records()), 0755);
    ShellIntegration::install();
    ASSERT_TRUE(eventually([&] { return refreshes(home) >= 1; }));
    // The count covers both launches, so a refresh asked for by the first one would make it two.
    EXPECT_EQ(refreshes(home), 1u);
}

// Items of the installed names that the program did not write, or cannot recognise as its own.
struct ForeignCase {
    const char* name;
    // The returned path is the one that is snapshotted before and after the install, so it must
    // cover everything planted: the bundle folder for a quick action, the file itself for a single
    // script.
    std::function<std::filesystem::path(const test::ShellHome&)> plant;  // returns the planted item
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ForeignCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ForeignCase& foreign, std::ostream* out) { *out << foreign.name; }

// The rest of the list is the same for each caller, so the marker's value alone decides. False,
// the string "true" and the integer 1 must all fail to pass as our mark.
PlistValue infoWithMarker(PlistValue value) {
    return PlistDict{{"NSServices", PlistArray{}}, {ShellIntegration::marker, std::move(value)}};
}

// Writes both files of a bundle and returns the bundle's folder, so the later snapshot also
// notices a changed document or an added file.
std::filesystem::path plantWorkflow(const test::ShellHome& home, const std::string& info) {
    std::filesystem::path workflow = home.quickAction();
    writeFile(workflow / "Contents" / "Info.plist", info);
    writeFile(workflow / "Contents" / "document.wflow", "their own workflow");
    return workflow;
}

const ForeignCase foreignCases[] = {
    {"ScriptWithoutMarker", [](const auto& home) {
         writeFile(home.printService(), "#!/bin/sh\nexec lp \"$3\"\n", 0755);
         return home.printService();
     }},
    {"ScriptNotUtf8", [](const auto& home) {
         writeFile(home.printService(), "#!/bin/sh\n# OrvikQuillora \xff\xfe\n", 0755);
         return home.printService();
     }},
    {"ScriptIsAFolder", [](const auto& home) {
         writeFile(home.printService() / "inside", "# OrvikQuillora");
         return home.printService();
     }},
    {"InfoWithoutMarker", [](const auto& home) {
         return plantWorkflow(home, *plist::toXml(PlistDict{{"NSServices", PlistArray{}}}));
     }},
    {"MarkerFalse", [](const auto& home) { return plantWorkflow(home, *plist::toXml(infoWithMarker(false))); }},
    {"MarkerString", [](const auto& home) { return plantWorkflow(home, *plist::toXml(infoWithMarker("true"))); }},
    {"MarkerInteger", [](const auto& home) { return plantWorkflow(home, *plist::toXml(infoWithMarker(1))); }},
    {"BinaryInfoWithoutMarker", [](const auto& home) {
         return plantWorkflow(home, binaryPlist(infoWithMarker(false)));
     }},
    {"BrokenInfo", [](const auto& home) { return plantWorkflow(home, "<?xml version=\"1.0\"?><plist><dict><key>"); }},
    // Lists that once ended the whole application at launch: a key holding a NUL byte (a binary
    // list with one entry, key "\u00e4\0z"), and arrays nested far deeper than any list of ours.
    {"BinaryInfoWithNulInKey", [](const auto& home) {
         return plantWorkflow(home, std::string("bplist00\xd1\x01\x02\x63\x00\xe4\x00\x00\x00\x7a\x09\x08\x0b\x12"
                                                "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03"
                                                "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x13",
                                                54));
     }},
    {"DeeplyNestedInfo", [](const auto& home) {
         std::string arrays;
         for (int i = 0; i < 50000; ++i) arrays += "<array>";
         for (int i = 0; i < 50000; ++i) arrays += "</array>";
         return plantWorkflow(home, "<plist version=\"1.0\">" + arrays + "</plist>");
     }},
    {"InfoNotADictionary", [](const auto& home) {
         return plantWorkflow(home, *plist::toXml(PlistArray{ShellIntegration::marker, true}));
     }},
    {"WorkflowWithoutInfo", [](const auto& home) {
         writeFile(home.quickAction() / "Contents" / "document.wflow", "their own workflow");
         return home.quickAction();
     }},
    {"DesktopEntryWithoutMarker", [](const auto& home) {
         writeFile(home.desktopEntry(), "[Desktop Entry]\nType=Application\nName=Quillora\nExec=/opt/quillora %F\n");
         return home.desktopEntry();
     }},
    {"DesktopEntryMarkerFalse", [](const auto& home) {
         writeFile(home.desktopEntry(), "[Desktop Entry]\nType=Application\nName=Q\nExec=q\nX-Orvik-Quillora=false\n");
         return home.desktopEntry();
     }},
    {"NautilusScriptWithoutMarker", [](const auto& home) {
         writeFile(home.nautilusScript(), "#!/bin/sh\necho theirs\n", 0755);
         return home.nautilusScript();
     }},
    {"NemoActionMarkerInOtherGroup", [](const auto& home) {
         writeFile(home.nemoAction(), "[Nemo Action]\nName=x\nExec=x\n[Other]\nX-Orvik-Quillora=true\n");
         return home.nemoAction();
     }},
    {"ServiceMenuNotAKeyFile", [](const auto& home) {
         writeFile(home.serviceMenu(), "X-Orvik-Quillora=true but no group\n", 0755);
         return home.serviceMenu();
     }},
    {"CajaScriptWithoutMarker", [](const auto& home) {
         writeFile(home.cajaScript(), "#!/bin/sh\necho theirs\n", 0755);
         return home.cajaScript();
     }},
    {"ThunarEntryWithoutMarker", [](const auto& home) {
         writeFile(home.thunarEntry(), "[Desktop Entry]\nType=Application\nName=Mail\nExec=mail %F\n");
         return home.thunarEntry();
     }},
    {"FileManagerActionMarkerInProfile", [](const auto& home) {
         writeFile(home.fileManagerAction(), "[Desktop Entry]\nType=Action\nName=x\nProfiles=p;\n"
                                             "[X-Action-Profile p]\nExec=x\nX-Orvik-Quillora=true\n");
         return home.fileManagerAction();
     }},
};

class ForeignItemTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignItemTest, StaysByteForByteAndTheOthersAreStillInstalled) {
    test::ShellHome home;
    std::filesystem::path item = GetParam().plant(home);
    test::Snapshot before = snapshot(item);

    ShellIntegration::install();

    EXPECT_EQ(snapshot(item), before);
    std::vector<std::filesystem::path> others = home.entryPoints();
    others.insert(others.end(), {home.quickAction() / "Contents" / "Info.plist", home.printService()});
    for (const auto& other : others) {
        if (other.string().starts_with(item.string())) continue;
        EXPECT_TRUE(std::filesystem::is_regular_file(other)) << other;
    }
}

// The case name becomes the last part of the test's name, as in ".../MarkerFalse". GoogleTest
// accepts only letters, digits and underscores there, and each name must occur once.
INSTANTIATE_TEST_SUITE_P(Items, ForeignItemTest, ::testing::ValuesIn(foreignCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Each place the launch reads, with each odd file in it: the install neither waits nor reads without
// end, leaves the odd file as it is, and installs every other item.
struct OddPlace {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. The path is
    // worked out per home, since each pair of place and odd file gets a fresh one.
    std::filesystem::path (*item)(const test::ShellHome&);
};

const OddPlace oddPlaces[] = {
    {"QuickActionInfo", [](const test::ShellHome& home) { return home.quickAction() / "Contents" / "Info.plist"; }},
    {"QuickActionDocument",
     [](const test::ShellHome& home) { return home.quickAction() / "Contents" / "document.wflow"; }},
    {"PrintService", [](const test::ShellHome& home) { return home.printService(); }},
    {"DesktopEntry", [](const test::ShellHome& home) { return home.desktopEntry(); }},
    {"NautilusScript", [](const test::ShellHome& home) { return home.nautilusScript(); }},
    {"NemoAction", [](const test::ShellHome& home) { return home.nemoAction(); }},
    {"ServiceMenu", [](const test::ShellHome& home) { return home.serviceMenu(); }},
    {"CajaScript", [](const test::ShellHome& home) { return home.cajaScript(); }},
    {"ThunarEntry", [](const test::ShellHome& home) { return home.thunarEntry(); }},
    {"FileManagerAction", [](const test::ShellHome& home) { return home.fileManagerAction(); }},
};

TEST(ShellIntegrationTest, OddFilesInTheItemsPlacesStopNothing) {
    for (const OddPlace& place : oddPlaces) {
        for (const test::OddFile& odd : test::oddFiles()) {
            SCOPED_TRACE(std::string(place.name) + " " + odd.name);
            test::ShellHome home;
            std::filesystem::path item = place.item(home);
            bool insideQuickAction = item.string().starts_with(home.quickAction().string());
            // A quick action of ours whose document was replaced; any other place holds only the odd file.
            if (insideQuickAction && item.filename() == "document.wflow") {
                ShellIntegration::install();
                std::filesystem::remove(item);
            }
            std::filesystem::create_directories(item.parent_path());
            odd.make(item);
            std::string before = test::describe(item);

            ShellIntegration::install();

            std::vector<std::filesystem::path> others = home.entryPoints();
            others.insert(others.end(), {home.quickAction() / "Contents" / "Info.plist", home.printService()});
            for (const auto& other : others) {
                if (other == item || (insideQuickAction && other.string().starts_with(home.quickAction().string())))
                    continue;
                EXPECT_TRUE(std::filesystem::is_regular_file(other)) << other;
            }
            // The document of our own quick action is ours to replace; every other odd file stays.
            if (item.filename() == "document.wflow") {
                EXPECT_EQ(readFile(item), *plist::toXml(Workflow::document(home.tool())));
            } else {
                EXPECT_EQ(test::describe(item), before);
            }
        }
    }
}

// A link in an item's place is not ours, even when it points at an item of ours: writing through
// it would change what it points at.
TEST(ShellIntegrationTest, ALinkToAnItemOfOursIsLeftAndNotWrittenThrough) {
    test::ShellHome home;
    ShellIntegration::install();
    std::filesystem::path elsewhere = home.folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    for (const auto& item : {home.printService(), home.desktopEntry(), home.serviceMenu()}) {
        std::filesystem::path copy = elsewhere / item.filename();
        // The real file moves away and a link takes its place, so whoever follows the link finds
        // our text with our marker. Only a look at the link itself shows that the place is no
        // longer ours.
        std::filesystem::rename(item, copy);
        std::filesystem::create_symlink(copy, item);
    }
    // The move makes the text of each item out of date and so gives install() a reason to write.
    // Without it the linked files would stay unchanged even if links were followed.
    home.moveBundle("Moved");
    test::Snapshot before = snapshot(elsewhere);

    ShellIntegration::install();

    EXPECT_EQ(snapshot(elsewhere), before);
    for (const auto& item : {home.printService(), home.desktopEntry(), home.serviceMenu()})
        EXPECT_TRUE(std::filesystem::is_symlink(item)) << item;
    // The Nautilus script was not replaced by a link, so its new path proves that this launch did
    // rewrite items and the unchanged copies are no accident.
    EXPECT_NE(readFile(home.nautilusScript()).find("Moved"), std::string::npos);
}

TEST(ShellIntegrationTest, OurItemsUnderTheEnglishTitlesGoOthersStay) {
    test::ShellHome home;
    // Ours, in the forms an earlier version may have left: XML and binary Info.plist.
    writeFile(home.quickAction("Sign with Orvik") / "Contents" / "Info.plist",
              binaryPlist(Workflow::infoPlist("Sign with Orvik")));
    writeFile(home.quickAction("Sign with Orvik") / "Contents" / "document.wflow", "old");
    writeFile(home.printService("Send to Orvik"), "#!/bin/sh\n# OrvikQuillora: old\n", 0755);
    writeFile(home.nautilusScript("Sign with Orvik"), "#!/bin/sh\n# OrvikQuillora: old\n", 0755);
    writeFile(home.cajaScript("Sign with Orvik"), "#!/bin/sh\n# OrvikQuillora: old\n", 0755);

    ShellIntegration::install();

    EXPECT_FALSE(std::filesystem::exists(home.quickAction("Sign with Orvik")));
    EXPECT_FALSE(std::filesystem::exists(home.printService("Send to Orvik")));
    EXPECT_FALSE(std::filesystem::exists(home.nautilusScript("Sign with Orvik")));
    EXPECT_FALSE(std::filesystem::exists(home.cajaScript("Sign with Orvik")));
    EXPECT_TRUE(std::filesystem::exists(home.quickAction() / "Contents" / "document.wflow"));

    // The same names without the markers belong to someone else.
    writeFile(home.quickAction("Sign with Orvik") / "Contents" / "Info.plist",
              *plist::toXml(infoWithMarker(false)));
    writeFile(home.printService("Send to Orvik"), "#!/bin/sh\necho theirs\n", 0755);
    writeFile(home.nautilusScript("Sign with Orvik"), "#!/bin/sh\necho theirs\n", 0755);
    test::Snapshot before = snapshot(home.applicationData());
    test::Snapshot nautilusBefore = snapshot(home.nautilusScript("Sign with Orvik"));

    ShellIntegration::install();

    EXPECT_EQ(snapshot(home.applicationData()), before);
    EXPECT_EQ(snapshot(home.nautilusScript("Sign with Orvik")), nautilusBefore);
}

TEST(ShellIntegrationTest, InstalledScriptsStartTheToolEvenWithAQuoteInItsPath) {
    // The folder name holds a single quote, double quotes, a dollar sign and backticks. Each would
    // end the quoting or be expanded by the shell if a script held the path unescaped.
    test::ShellHome home("Team's \"Apps\" $HOME `id`");
    ShellIntegration::install();

    // The PDF Service, as the print system runs it: title, options, PDF.
    Task::Result print = Task::run("/bin/sh", {home.printService().string(), "Befund 7", "copies=1", "/tmp/print job.pdf"});
    ASSERT_EQ(print.status, 0) << print.output;

    // The Quick Action's command string, read back from the installed document.
    auto document = plist::parse(readFile(home.quickAction() / "Contents" / "document.wflow"));
    ASSERT_TRUE(document);
    // The way down is: root dictionary, first entry of "actions", its "action", then
    // "ActionParameters" and "COMMAND_STRING". The installed text is run, so an escaping error in
    // the XML would show as well.
    const auto& action = std::get<PlistDict>(std::get<PlistDict>(
        std::get<PlistArray>(std::get<PlistDict>(document->value).at("actions").value)[0].value).at("action").value);
    std::string command = std::get<std::string>(
        std::get<PlistDict>(action.at("ActionParameters").value).at("COMMAND_STRING").value);
    // With -c the first word after the command becomes $0, so the extra "sh" is needed; without it
    // the first PDF would be lost from "$@".
    Task::Result quick = Task::run("/bin/sh", {"-c", command, "sh", "/tmp/a.pdf", "/tmp/it's b.pdf"});
    ASSERT_EQ(quick.status, 0) << quick.output;

    // The Nautilus script with the selection the file manager hands it; only PDF files pass.
    {
        // The variable is set for this block only. It names one path a line: notes.txt is dropped,
        // the space in "x y.pdf" must not split it, and "*.PDF" shows that capitals are accepted
        // and the star is not expanded.
        test::ScopedEnvironment selection("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS",
                                       "/tmp/x y.pdf\n/tmp/notes.txt\n/tmp/*.PDF\n");
        Task::Result nautilus = Task::run("/bin/sh", {home.nautilusScript().string()});
        ASSERT_EQ(nautilus.status, 0) << nautilus.output;
    }

    auto calls = recordedCalls(home.records());
    // The order in which records are read back is not relied on. After sorting, "--from-print"
    // comes before "--origin", and "/tmp/a.pdf" before "/tmp/x y.pdf", which is the order written
    // below.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
        {"--gui", "--from-print", "--title", "Befund 7", "/tmp/print job.pdf"},
        {"--gui", "--origin", "finder", "/tmp/a.pdf", "/tmp/it's b.pdf"},
        {"--gui", "--origin", "finder", "/tmp/x y.pdf", "/tmp/*.PDF"},
    }));
}

TEST(ShellIntegrationTest, NautilusScriptWithNothingSelectedStartsNothing) {
    test::ShellHome home;
    ShellIntegration::install();
    // The selection is not empty but holds no PDF, so nothing is left after the filter. The script
    // must then end with status 0 and not start the tool without files.
    test::ScopedEnvironment selection("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "/tmp/notes.txt\n");
    Task::Result result = Task::run("/bin/sh", {home.nautilusScript().string()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(recordedCalls(home.records()).empty());
}

TEST(ShellIntegrationTest, ItemsOfARemovedSendToolTakeThemselvesAway) {
    // A semicolon separates list entries in a key file. Left unescaped, this folder name would
    // split the tool's path into two dependencies; the checks below want exactly one entry that
    // equals the path.
    test::ShellHome home(";odd folder");
    ShellIntegration::install();
    g_autoptr(GKeyFile) nemo = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(nemo, home.nemoAction().c_str(), G_KEY_FILE_NONE, nullptr));
    g_auto(GStrv) dependencies = g_key_file_get_string_list(nemo, "Nemo Action", "Dependencies", nullptr, nullptr);
    ASSERT_TRUE(dependencies && dependencies[0]);
    EXPECT_EQ(std::string(dependencies[0]), home.tool().string());
    EXPECT_EQ(dependencies[1], nullptr);

    std::filesystem::remove(home.tool());
    // A PDF is selected so that the script cannot end early for want of files; the missing tool is
    // what makes it delete itself, still with status 0.
    test::ScopedEnvironment selection("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", "/tmp/a.pdf\n");
    Task::Result result = Task::run("/bin/sh", {home.nautilusScript().string()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_FALSE(std::filesystem::exists(home.nautilusScript()));
}

} // namespace
} // namespace quillora
