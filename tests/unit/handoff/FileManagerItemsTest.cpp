#include <gtest/gtest.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <algorithm>
#include <sstream>
#include "InstalledItems.h"
#include "handoff/ShellIntegration.h"
#include "platform/Task.h"

// The items for Thunar, Caja and PCManFM as those file managers load and start them: Thunar's
// "Send To" entries through GLib's desktop entry loader (the one Thunar uses), PCManFM's actions
// through libfm's own action cache and launch, Caja's script with the selection Caja hands it.
namespace quillora {
namespace {

using test::eventually;
using test::readFile;
using test::recordedCalls;

// Every character that needs care in an Exec line, and a "%" that only the link folder keeps out of it.
const std::vector<std::string> bundleFolders{"Dr. O'Neil \"Praxis\" $HOME `id` back\\slash", "100% Praxis %F"};

std::vector<std::string> toolCall(const std::vector<std::string>& files) {
    std::vector<std::string> call{"--gui", "--origin", "finder"};
    call.insert(call.end(), files.begin(), files.end());
    return call;
}

// Files of the given names in a folder of the test's own; the file managers look at their types.
std::vector<std::string> makeFiles(const test::ShellHome& home, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::filesystem::path path = home.folder.path() / "Befunde" / name;
        test::writeFile(path, name.ends_with(".pdf") ? "%PDF-1.4\n%%EOF\n" : "notes\n");
        paths.push_back(path.string());
    }
    return paths;
}

bool validates(const std::filesystem::path& file, std::string* output) {
    Task::Result result = Task::run("/usr/bin/desktop-file-validate", {file.string()});
    *output = result.output;
    return result.status == 0;
}

// What PCManFM's context menu offers for the files, by libfm's names of the actions; launches the
// one of the given name, as the menu does on a click.
std::vector<std::string> pcmanfmOffers(const std::vector<std::string>& paths, const std::string& launch = "") {
    std::vector<std::string> arguments;
    if (!launch.empty()) arguments = {"--launch", launch};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    Task::Result result = Task::run(QUILLORA_BINARY_DIR "/tests/libfm-actions", arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("action: ")) names.push_back(line.substr(8));
    }
    return names;
}

TEST(FileManagerItemsTest, PcmanfmOffersTheActionForPdfFilesOnlyAndStartsTheToolWithThem) {
    for (const std::string& bundleFolder : bundleFolders) {
        SCOPED_TRACE(bundleFolder);
        test::ShellHome home(bundleFolder);
        ShellIntegration::install();
        std::vector<std::string> pdfs = makeFiles(home, {"Befund 1.pdf", "it's \"two\" $x.pdf"});
        std::vector<std::string> text = makeFiles(home, {"notes.txt"});

        EXPECT_EQ(pcmanfmOffers(text), std::vector<std::string>{});
        EXPECT_EQ(pcmanfmOffers({pdfs[0], text[0]}), std::vector<std::string>{});
        EXPECT_EQ(pcmanfmOffers(pdfs, "Mit Orvik signieren"), std::vector<std::string>{"Mit Orvik signieren"});
        ASSERT_TRUE(eventually([&] { return recordedCalls(home.records()).size() == 1; }));
        EXPECT_EQ(recordedCalls(home.records())[0], toolCall(pdfs));
    }
}

TEST(FileManagerItemsTest, ThunarSendToEntryValidatesAndStartsTheToolWithTheFiles) {
    for (const std::string& bundleFolder : bundleFolders) {
        SCOPED_TRACE(bundleFolder);
        test::ShellHome home(bundleFolder);
        ShellIntegration::install();
        std::string output;
        EXPECT_TRUE(validates(home.thunarEntry(), &output)) << output << readFile(home.thunarEntry());

        g_autoptr(GDesktopAppInfo) entry = g_desktop_app_info_new_from_filename(home.thunarEntry().c_str());
        ASSERT_TRUE(entry) << readFile(home.thunarEntry());
        EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(entry)), "Mit Orvik signieren");
        // Thunar offers an entry for the types it supports; ours names PDF and nothing else.
        const char* const* types = g_app_info_get_supported_types(G_APP_INFO(entry));
        ASSERT_TRUE(types && types[0]);
        EXPECT_STREQ(types[0], "application/pdf");
        EXPECT_EQ(types[1], nullptr);

        std::vector<std::string> pdfs = makeFiles(home, {"Befund 1.pdf", "it's \"two\" $x.pdf"});
        GList* list = nullptr;
        for (const auto& path : pdfs) list = g_list_append(list, g_file_new_for_path(path.c_str()));
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(entry), list, nullptr, &error)) << (error ? error->message : "");
        g_list_free_full(list, g_object_unref);
        if (error) g_error_free(error);
        ASSERT_TRUE(eventually([&] { return recordedCalls(home.records()).size() == 1; }));
        EXPECT_EQ(recordedCalls(home.records())[0], toolCall(pdfs));
    }
}

TEST(FileManagerItemsTest, CajaScriptSendsOnlyTheSelectedPdfFiles) {
    test::ShellHome home("Team's \"Apps\" $HOME `id`");
    ShellIntegration::install();
    EXPECT_TRUE(std::filesystem::status(home.cajaScript()).permissions() == static_cast<std::filesystem::perms>(0755));
    test::ScopedEnvironment selection("CAJA_SCRIPT_SELECTED_FILE_PATHS", "/tmp/x y.pdf\n/tmp/notes.txt\n/tmp/*.PDF\n");
    Task::Result result = Task::run("/bin/sh", {home.cajaScript().string()});
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_EQ(recordedCalls(home.records()).size(), 1u);
    EXPECT_EQ(recordedCalls(home.records())[0], toolCall({"/tmp/x y.pdf", "/tmp/*.PDF"}));
}

// Once the bundle is gone (deleted, or its package purged), no file manager offers its items, and
// the desktop no longer lists its launcher.
TEST(FileManagerItemsTest, ItemsOfAGoneBundleAreNoLongerOffered) {
    for (const std::string& bundleFolder : bundleFolders) {
        SCOPED_TRACE(bundleFolder);
        test::ShellHome home(bundleFolder);
        ShellIntegration::install();
        std::vector<std::string> pdfs = makeFiles(home, {"Befund.pdf"});
        for (const auto& entry : {home.thunarEntry(), home.desktopEntry()}) {
            g_autoptr(GDesktopAppInfo) loaded = g_desktop_app_info_new_from_filename(entry.c_str());
            EXPECT_TRUE(loaded) << entry;
        }
        ASSERT_EQ(pcmanfmOffers(pdfs).size(), 1u);

        std::filesystem::remove_all(home.bundle());

        // GLib refuses an entry whose TryExec names no program (Dolphin's reader keeps the same rule
        // for the service menu, which names the same program; see DesktopIntegrationTest).
        for (const auto& entry : {home.thunarEntry(), home.desktopEntry()}) {
            g_autoptr(GDesktopAppInfo) loaded = g_desktop_app_info_new_from_filename(entry.c_str());
            EXPECT_FALSE(loaded) << entry;
        }
        EXPECT_EQ(pcmanfmOffers(pdfs), std::vector<std::string>{});
        test::ScopedEnvironment selection("CAJA_SCRIPT_SELECTED_FILE_PATHS", pdfs[0] + "\n");
        EXPECT_EQ(Task::run("/bin/sh", {home.cajaScript().string()}).status, 0);
        EXPECT_FALSE(std::filesystem::exists(home.cajaScript()));
        EXPECT_TRUE(recordedCalls(home.records()).empty());
    }
}

} // namespace
} // namespace quillora
