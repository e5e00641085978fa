/*
 * Checks the shell command and the two property lists that Workflow builds for a Finder service
 * handing PDF files to the command-line tool. The property lists are written to XML and parsed
 * back before their contents are compared, so the checks see what a reader of the file would get.
 * The command is compared as text and also run by /bin/sh, with a recording script in place of the
 * tool. Where a full key list is expected, adding or dropping a key in Workflow fails the test.
 */
#include <gtest/gtest.h>
#include "HandoffFixtures.h"
#include "handoff/ShellIntegration.h"
#include "handoff/Workflow.h"
#include "platform/Task.h"

namespace quillora {
namespace {

using test::recordedCalls;

// Returns a reference into its argument, so the round-tripped value must be kept in a variable as
// long as the reference is used. std::get throws when the value is not a dictionary, which ends
// the test as failed.
const PlistDict& dict(const PlistValue& value) { return std::get<PlistDict>(value.value); }
const PlistDict& dict(const PlistDict& parent, const std::string& key) { return dict(parent.at(key)); }
const PlistArray& array(const PlistDict& parent, const std::string& key) {
    return std::get<PlistArray>(parent.at(key).value);
}

// Keys come in the dictionary's iteration order. The expected lists below are in byte order,
// capitals before small letters, so "UUID" stands before "arguments".
std::vector<std::string> keys(const PlistDict& value) {
    std::vector<std::string> result;
    for (const auto& [key, ignored] : value) result.push_back(key);
    return result;
}

// Serialised and read back, as the file on disk will be read.
PlistValue roundTrip(const PlistValue& value) {
    std::optional<std::string> xml = plist::toXml(value);
    EXPECT_TRUE(xml);
    EXPECT_NE(xml->find("<plist version=\"1.0\">"), std::string::npos);
    std::optional<PlistValue> parsed = plist::parse(*xml);
    EXPECT_TRUE(parsed);
    return *parsed;
}

// Inside single quotes the shell takes blanks, $ and double quotes literally. A single quote in
// the path closes the quoted part, adds an escaped quote and opens it again, so Team's becomes
// Team'\''s. "$@" stays outside that word, in double quotes, so that each file arrives as one
// argument.
TEST(WorkflowTest, CommandStringQuotesTheToolPathAsOneShellWord) {
    struct Case {
        std::string tool;
        std::string command;
    } cases[] = {
        {"/Applications/Quillora.app/Contents/Resources/orvik-send",
         "exec '/Applications/Quillora.app/Contents/Resources/orvik-send' --gui --origin finder \"$@\""},
        {"/Users/a/Team's Apps/Quillora.app/Contents/Resources/orvik-send",
         "exec '/Users/a/Team'\\''s Apps/Quillora.app/Contents/Resources/orvik-send' --gui --origin finder \"$@\""},
        {"/x/''/$HOME \"a\"", "exec '/x/'\\'''\\''/$HOME \"a\"' --gui --origin finder \"$@\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Workflow::commandString(c.tool), c.command) << c.tool;
}

TEST(WorkflowTest, CommandStringRunByTheShellStartsTheToolWithAllFiles) {
    test::TemporaryFolder folder;
    std::filesystem::path records = folder.path() / "records";
    std::filesystem::create_directories(records);
    // The folder name holds a blank, both kinds of quotes and $HOME, so a slip in the quoting
    // makes the shell look for another path.
    std::filesystem::path tool = folder.path() / "Team's \"Apps\" $HOME" / "orvik-send";
    test::writeFile(tool, test::recordingScript(records), 0755);

    // With -c, the shell takes the first word after the command as $0. "sh" fills that place;
    // without it the first file would be missing from "$@".
    Task::Result result = Task::run("/bin/sh", {"-c", Workflow::commandString(tool), "sh",
                                                "/data/a b.pdf", "/data/it's.pdf", "/data/line\nbreak.pdf"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto calls = recordedCalls(records);
    // One record means one start for all files together, and the line break must stay inside the
    // last argument.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"--gui", "--origin", "finder", "/data/a b.pdf",
                                                  "/data/it's.pdf", "/data/line\nbreak.pdf"}));
}

TEST(WorkflowTest, InfoPlistCarriesTheMarkerAndTheServiceEntry) {
    PlistValue info = roundTrip(Workflow::infoPlist("Mit Orvik signieren"));
    EXPECT_EQ(keys(dict(info)), (std::vector<std::string>{"NSServices", "OrvikQuillora"}));
    // The dictionary has just two keys and NSServices holds an array, so the marker constant has
    // to be "OrvikQuillora".
    EXPECT_EQ(dict(info).at(ShellIntegration::marker), PlistValue(true));

    const PlistArray& services = array(dict(info), "NSServices");
    ASSERT_EQ(services.size(), 1u);
    // The entry is compared whole, so an extra key fails too. NSSendFileTypes limits the service
    // to PDF files, and the title becomes the default menu text.
    EXPECT_EQ(services[0], PlistValue(PlistDict{
        {"NSBackgroundColorName", "background"},
        {"NSIconName", "NSActionTemplate"},
        {"NSMenuItem", PlistDict{{"default", "Mit Orvik signieren"}}},
        {"NSMessage", "runWorkflowAsService"},
        {"NSSendFileTypes", PlistArray{"com.adobe.pdf"}},
    }));
}

TEST(WorkflowTest, DocumentHoldsOneShellScriptActionWithExactlyTheListedKeys) {
    std::filesystem::path tool = "/opt/Quillora.app/Contents/Resources/orvik-send";
    PlistValue document = roundTrip(Workflow::document(tool));
    const PlistDict& top = dict(document);
    EXPECT_EQ(keys(top), (std::vector<std::string>{"AMApplicationBuild", "AMApplicationVersion", "AMDocumentVersion",
                                                   "actions", "connectors", "workflowMetaData"}));
    // The version values are strings although they look like numbers, while isViewVisible below is
    // an integer.
    EXPECT_EQ(top.at("AMApplicationBuild"), PlistValue("534"));
    EXPECT_EQ(top.at("AMApplicationVersion"), PlistValue("2.10"));
    EXPECT_EQ(top.at("AMDocumentVersion"), PlistValue("2"));
    EXPECT_TRUE(dict(top, "connectors").empty());

    const PlistArray& actions = array(top, "actions");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(keys(dict(actions[0])), (std::vector<std::string>{"action", "isViewVisible"}));
    EXPECT_EQ(dict(actions[0]).at("isViewVisible"), PlistValue(1));

    const PlistDict& action = dict(dict(actions[0]), "action");
    EXPECT_EQ(keys(action), (std::vector<std::string>{
        "AMAccepts", "AMActionVersion", "AMApplication", "AMParameterProperties", "AMProvides",
        "ActionBundlePath", "ActionName", "ActionParameters", "BundleIdentifier", "CFBundleVersion",
        "CanShowSelectedItemsWhenRun", "CanShowWhenRun", "Category", "Class Name", "InputUUID", "OutputUUID",
        "UUID", "UnlocalizedApplications", "arguments", "conversionLabel", "isViewVisible", "location", "nibPath"}));
    EXPECT_EQ(action.at("AMAccepts"), PlistValue(PlistDict{
        {"Container", "List"}, {"Optional", true}, {"Types", PlistArray{"com.apple.cocoa.string"}}}));
    EXPECT_EQ(action.at("AMProvides"), PlistValue(PlistDict{
        {"Container", "List"}, {"Types", PlistArray{"com.apple.cocoa.string"}}}));
    EXPECT_EQ(action.at("CanShowSelectedItemsWhenRun"), PlistValue(false));
    EXPECT_EQ(action.at("CanShowWhenRun"), PlistValue(true));
    // An integer zero, not false: a property list writes the two as different elements.
    EXPECT_EQ(action.at("conversionLabel"), PlistValue(0));
    // The UUIDs are fixed rather than made anew for each document; otherwise equal input could not
    // give equal bytes, as the last test demands.
    EXPECT_EQ(action.at("InputUUID"), PlistValue("6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C01"));
    EXPECT_EQ(action.at("OutputUUID"), PlistValue("6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C02"));
    EXPECT_EQ(action.at("UUID"), PlistValue("6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C03"));
    EXPECT_EQ(action.at("location"), PlistValue("309.000000:305.000000"));
    // Each listed parameter maps to an empty dictionary, so only the names carry information.
    for (const auto& [key, value] : dict(action, "AMParameterProperties")) EXPECT_TRUE(dict(value).empty()) << key;
    EXPECT_EQ(keys(dict(action, "AMParameterProperties")),
              (std::vector<std::string>{"COMMAND_STRING", "CheckedForUserDefaultShell", "inputMethod", "shell", "source"}));

    // These are the values the action runs with. The command's exact text is pinned by the first
    // test; here it only has to be the one built for this tool.
    EXPECT_EQ(action.at("ActionParameters"), PlistValue(PlistDict{
        {"COMMAND_STRING", Workflow::commandString(tool)},
        {"CheckedForUserDefaultShell", true},
        {"inputMethod", 1},
        {"shell", "/bin/sh"},
        {"source", ""},
    }));

    // The defaults are separate from the values in ActionParameters: inputMethod is 0 here but 1
    // there, and COMMAND_STRING is empty here.
    struct Argument {
        const char* key;
        PlistValue defaultValue;
        const char* name;
    } arguments[] = {
        {"0", 0, "inputMethod"}, {"1", false, "CheckedForUserDefaultShell"}, {"2", "", "source"},
        {"3", "", "COMMAND_STRING"}, {"4", "/bin/sh", "shell"},
    };
    const PlistDict& argumentTable = dict(action, "arguments");
    // Together with the five lookups below, the size rules out further entries. Each entry's uuid
    // repeats its own key, "0" to "4".
    EXPECT_EQ(argumentTable.size(), 5u);
    for (const auto& a : arguments) {
        EXPECT_EQ(argumentTable.at(a.key), PlistValue(PlistDict{
            {"default value", a.defaultValue}, {"name", a.name}, {"required", "0"}, {"type", "0"}, {"uuid", a.key}}))
            << a.key;
    }

    const PlistDict& meta = dict(top, "workflowMetaData");
    // Five of the twelve entries are checked by value below; the others enter only through this
    // count, which has to change when one is added or removed.
    EXPECT_EQ(meta.size(), 12u);
    EXPECT_EQ(meta.at("presentationMode"), PlistValue(15));
    // The counterpart of com.adobe.pdf in Info.plist: both name PDF as the input, so a change of
    // accepted files concerns both.
    EXPECT_EQ(meta.at("serviceInputTypeIdentifier"), PlistValue("com.apple.Automator.fileSystemObject.PDF"));
    EXPECT_EQ(meta.at("workflowTypeIdentifier"), PlistValue("com.apple.Automator.servicesMenu"));
    EXPECT_EQ(meta.at("useAutomaticInputType"), PlistValue(false));
    EXPECT_TRUE(std::get<PlistArray>(meta.at("applicationPaths").value).empty());
}

TEST(WorkflowTest, EqualInputGivesEqualBytesAndTheTitleStandsOnlyInInfoPlist) {
    std::filesystem::path tool = "/opt/Quillora.app/Contents/Resources/orvik-send";
    EXPECT_EQ(plist::toXml(Workflow::document(tool)), plist::toXml(Workflow::document(tool)));
    EXPECT_EQ(plist::toXml(Workflow::infoPlist("Mit Orvik signieren")),
              plist::toXml(Workflow::infoPlist("Mit Orvik signieren")));
    // Shows that the tool path reaches the output, which the equality checks above would not
    // notice if it were dropped.
    EXPECT_NE(plist::toXml(Workflow::document(tool)), plist::toXml(Workflow::document("/elsewhere/orvik-send")));

    std::string document = *plist::toXml(Workflow::document(tool));
    // The document must stay free of the title, so a different title changes Info.plist alone.
    EXPECT_EQ(document.find("signieren"), std::string::npos);
    EXPECT_NE(plist::toXml(Workflow::infoPlist("Mit Orvik signieren"))->find("Mit Orvik signieren"), std::string::npos);
}

} // namespace
} // namespace quillora
