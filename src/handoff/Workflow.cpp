/*
 * Builds the two property lists of a Quick Action as plain values, without touching the disk. The
 * tool's path is quoted into a shell command, and that command becomes the COMMAND_STRING of a
 * single Run Shell Script action. The document wraps this action together with the menu metadata,
 * while the Info.plist carries the title and the ownership marker. Nothing is kept between calls.
 */
#include "handoff/Workflow.h"
#include "handoff/ShellIntegration.h"

namespace quillora::Workflow {

namespace {

const std::string listType = "com.apple.cocoa.string";
const std::string pdfInput = "com.apple.Automator.fileSystemObject.PDF";
const std::string noOutput = "com.apple.Automator.nothing";

// One entry of the action's "arguments" table. The names repeat the keys of ActionParameters, and
// the uuid is the entry's own index, so it is the same in every build. The default is not the
// value in force: inputMethod defaults to 0 here while ActionParameters sets 1.
PlistDict argument(PlistValue defaultValue, const std::string& name, const std::string& uuid) {
    return PlistDict{
        {"default value", std::move(defaultValue)},
        {"name", name},
        {"required", "0"},
        {"type", "0"},
        {"uuid", uuid},
    };
}

// Only COMMAND_STRING depends on the tool; all other values are fixed.
PlistDict action(const std::filesystem::path& tool) {
    return PlistDict{
        {"AMAccepts", PlistDict{{"Container", "List"}, {"Optional", true}, {"Types", PlistArray{listType}}}},
        {"AMActionVersion", "2.0.3"},
        {"AMApplication", PlistArray{"Automator"}},
        {"AMParameterProperties", PlistDict{
            {"COMMAND_STRING", PlistDict{}},
            {"CheckedForUserDefaultShell", PlistDict{}},
            {"inputMethod", PlistDict{}},
            {"shell", PlistDict{}},
            {"source", PlistDict{}},
        }},
        {"AMProvides", PlistDict{{"Container", "List"}, {"Types", PlistArray{listType}}}},
        {"ActionBundlePath", "/System/Library/Automator/Run Shell Script.action"},
        {"ActionName", "Run Shell Script"},
        {"ActionParameters", PlistDict{
            {"COMMAND_STRING", commandString(tool)},
            {"CheckedForUserDefaultShell", true},
            // 1: the received files arrive as the script's arguments, taken up by "$@".
            {"inputMethod", 1},
            {"shell", "/bin/sh"},
            {"source", ""},
        }},
        {"BundleIdentifier", "com.apple.RunShellScript"},
        {"CFBundleVersion", "2.0.3"},
        {"CanShowSelectedItemsWhenRun", false},
        {"CanShowWhenRun", true},
        {"Category", PlistArray{"AMCategoryUtilities"}},
        {"Class Name", "RunShellScriptAction"},
        // Fixed identifiers: every installation writes the same bytes.
        {"InputUUID", "6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C01"},
        {"OutputUUID", "6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C02"},
        {"UUID", "6E1C2B0A-5D7B-4C1E-9A43-0F2D7E1B9C03"},
        {"UnlocalizedApplications", PlistArray{"Automator"}},
        {"arguments", PlistDict{
            {"0", argument(0, "inputMethod", "0")},
            {"1", argument(false, "CheckedForUserDefaultShell", "1")},
            {"2", argument("", "source", "2")},
            {"3", argument("", "COMMAND_STRING", "3")},
            {"4", argument("/bin/sh", "shell", "4")},
        }},
        {"conversionLabel", 0},
        {"isViewVisible", 1},
        {"location", "309.000000:305.000000"},
        {"nibPath", "/System/Library/Automator/Run Shell Script.action/Contents/Resources/Base.lproj/main.nib"},
    };
}

// The plain and the service keys repeat the same types, PDF files in and nothing out, so change
// them in pairs.
PlistDict metaData() {
    return PlistDict{
        {"applicationBundleIDsByPath", PlistDict{}},
        {"applicationPaths", PlistArray{}},
        {"inputTypeIdentifier", pdfInput},
        {"outputTypeIdentifier", noOutput},
        {"presentationMode", 15},
        {"processesInput", false},
        {"serviceInputTypeIdentifier", pdfInput},
        {"serviceOutputTypeIdentifier", noOutput},
        {"serviceProcessesInput", false},
        {"systemImageName", "NSActionTemplate"},
        {"useAutomaticInputType", false},
        {"workflowTypeIdentifier", "com.apple.Automator.servicesMenu"},
    };
}

} // namespace

// Single quotes have no escape inside them, so a ' must close the word, add \' and open it again:
// it's becomes 'it'\''s'. Empty text gives '', which is still one word.
std::string singleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return quoted;
}

// With exec the tool takes the shell's place, so its exit status is the script's own. The quoted
// "$@" keeps each file one argument: "a b.pdf" and "c.pdf" arrive as two, not three.
std::string commandString(const std::filesystem::path& tool) {
    return "exec " + singleQuoted(tool.string()) + " --gui --origin finder \"$@\"";
}

PlistValue infoPlist(const std::string& title) {
    PlistDict service{
        {"NSBackgroundColorName", "background"},
        {"NSIconName", "NSActionTemplate"},
        {"NSMenuItem", PlistDict{{"default", title}}},
        {"NSMessage", "runWorkflowAsService"},
        {"NSSendFileTypes", PlistArray{"com.adobe.pdf"}},
    };
    // The marker has to stay a boolean true, since a bundle without it counts as foreign and is
    // left alone.
    return PlistDict{
        {ShellIntegration::marker, true},
        {"NSServices", PlistArray{service}},
    };
}

// With a single action there is nothing to join, so the connectors stay empty.
PlistValue document(const std::filesystem::path& tool) {
    return PlistDict{
        {"AMApplicationBuild", "534"},
        {"AMApplicationVersion", "2.10"},
        {"AMDocumentVersion", "2"},
        {"actions", PlistArray{PlistDict{{"action", action(tool)}, {"isViewVisible", 1}}}},
        {"connectors", PlistDict{}},
        {"workflowMetaData", metaData()},
    };
}

} // namespace quillora::Workflow
