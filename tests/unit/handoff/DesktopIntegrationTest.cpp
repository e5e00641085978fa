#include <gtest/gtest.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <algorithm>
#include "InstalledItems.h"
#include "handoff/DesktopEntry.h"
#include "handoff/ShellIntegration.h"
#include "platform/Task.h"
#include "texts/Texts.h"

namespace quillora {
namespace {

using test::eventually;
using test::readFile;
using test::recordedCalls;
using test::writeFile;

// A bundle folder name with every character that needs care in an Exec line.
const std::string awkwardFolder = "Dr. O'Neil \"Praxis\" $HOME `id` back\\slash";
const std::vector<std::string> pdfs{"/tmp/Befund 1.pdf", "/tmp/it's \"two\".pdf"};

std::string keyValue(const std::filesystem::path& file, const std::string& group, const std::string& key) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) << file;
    g_autofree gchar* value = g_key_file_get_string(keys, group.c_str(), key.c_str(), nullptr);
    return value ? value : "";
}

// The key's text for a locale, as a desktop in that language shows it.
std::string localeValue(const std::filesystem::path& file, const std::string& key, const char* locale) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr)) << file;
    g_autofree gchar* value = g_key_file_get_locale_string(keys, "Desktop Entry", key.c_str(), locale, nullptr);
    return value ? value : "";
}

// Starts an application desktop file through GIO, which reads Exec by the desktop entry rules.
void launchDesktopFile(const std::filesystem::path& file, const std::vector<std::string>& paths) {
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(file.c_str());
    ASSERT_TRUE(info) << readFile(file);
    GList* list = nullptr;
    for (const auto& path : paths) list = g_list_append(list, g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    gboolean launched = g_app_info_launch(G_APP_INFO(info), list, nullptr, &error);
    g_list_free_full(list, g_object_unref);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    if (error) g_error_free(error);
}

bool validates(const std::filesystem::path& file, std::string* output) {
    Task::Result result = Task::run("/usr/bin/desktop-file-validate", {file.string()});
    *output = result.output;
    return result.status == 0;
}

TEST(DesktopIntegrationTest, ExecArgumentsAndValuesAreEscapedByTheKeyFileRules) {
    struct Case {
        std::string path;
        std::string exec;  // as written in the file
    } cases[] = {
        {"/opt/Quillora.app/Contents/MacOS/Quillora", "\"/opt/Quillora.app/Contents/MacOS/Quillora\""},
        {"/a b/it's", "\"/a b/it's\""},
        {"/\"q\"", "\"/\\\\\"q\\\\\"\""},
        {"/$x/`y`", "\"/\\\\$x/\\\\`y\\\\`\""},
        {"/back\\slash", "\"/back\\\\\\\\slash\""},
        {"/100%F", "\"/100%%F\""},
        {"/line\nfeed", "\"/line\\nfeed\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopEntry::escapedValue(DesktopEntry::execArgument(c.path)), c.exec) << c.path;
    EXPECT_EQ(DesktopEntry::escapedValue(" lead\ttab"), "\\slead\\ttab");
}

// A "%" in the bundle's path: GIO looks the program up before it turns "%%" into "%", and drops an
// entry whose program it cannot find, so the Exec line must name a program path without one.
const std::string percentFolder = "100% Praxis %F %%";

// The program an Exec value names, as GLib splits it, and whether that is the bundle's own.
void expectProgramIsTheBundles(const std::string& exec, const std::filesystem::path& program) {
    g_auto(GStrv) argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) << exec;
    EXPECT_EQ(std::string(argv[0]).find('%'), std::string::npos) << exec;
    EXPECT_TRUE(std::filesystem::equivalent(argv[0], program)) << exec;
}

TEST(DesktopIntegrationTest, DesktopEntryValidatesNamesNoFileTypeAndStartsTheBundleWithTheFiles) {
    for (const std::string& bundleFolder : {awkwardFolder, percentFolder}) {
        SCOPED_TRACE(bundleFolder);
        test::ShellHome home(bundleFolder);
        ShellIntegration::install();

        std::string text = readFile(home.desktopEntry());
        std::string output;
        EXPECT_TRUE(validates(home.desktopEntry(), &output)) << output << text;
        EXPECT_EQ(text.find("MimeType"), std::string::npos);
        EXPECT_TRUE(DesktopEntry::carriesMarker(home.desktopEntry(), "Desktop Entry"));
        EXPECT_EQ(keyValue(home.desktopEntry(), "Desktop Entry", "Name"), "Quillora");
        EXPECT_EQ(localeValue(home.desktopEntry(), "Comment", "de_DE"), Texts::de().at("desktop.comment"));
        EXPECT_EQ(localeValue(home.desktopEntry(), "Comment", "en_GB"), Texts::en().at("desktop.comment"));
        EXPECT_EQ(keyValue(home.desktopEntry(), "Desktop Entry", "Terminal"), "false");
        EXPECT_EQ(keyValue(home.desktopEntry(), "Desktop Entry", "StartupNotify"), "true");
        // The class GTK gives the windows of an executable named Quillora, so docks group them here.
        EXPECT_EQ(keyValue(home.desktopEntry(), "Desktop Entry", "StartupWMClass"), "Quillora");
        expectProgramIsTheBundles(keyValue(home.desktopEntry(), "Desktop Entry", "Exec"),
                                  home.bundle() / "Contents" / "MacOS" / "Quillora");

        launchDesktopFile(home.desktopEntry(), pdfs);
        ASSERT_TRUE(eventually([&] { return recordedCalls(home.records()).size() == 1; }));
        EXPECT_EQ(recordedCalls(home.records())[0], pdfs);
    }
}

TEST(DesktopIntegrationTest, DolphinServiceMenuStartsTheToolWithTheFiles) {
    for (const std::string& bundleFolder : {awkwardFolder, percentFolder}) {
        SCOPED_TRACE(bundleFolder);
        test::ShellHome home(bundleFolder);
        ShellIntegration::install();
        EXPECT_TRUE(DesktopEntry::carriesMarker(home.serviceMenu(), "Desktop Entry"));
        EXPECT_EQ(keyValue(home.serviceMenu(), "Desktop Entry", "MimeType"), "application/pdf;");
        EXPECT_EQ(keyValue(home.serviceMenu(), "Desktop Action signWithOrvik", "Name"), "Mit Orvik signieren");

        // Dolphin reads the action's Exec by the desktop entry rules; GIO does the same for an application.
        std::string exec = keyValue(home.serviceMenu(), "Desktop Action signWithOrvik", "Exec");
        expectProgramIsTheBundles(exec, home.tool());
        // Dolphin leaves the menu out once that program is gone.
        g_autofree gchar* tryExec = g_shell_quote(keyValue(home.serviceMenu(), "Desktop Entry", "TryExec").c_str());
        expectProgramIsTheBundles(tryExec, home.tool());
        std::filesystem::path probe = home.folder.path() / "probe.desktop";
        test::writeFile(probe,
                        "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + DesktopEntry::escapedValue(exec) + "\n");
        launchDesktopFile(probe, pdfs);

        ASSERT_TRUE(eventually([&] { return recordedCalls(home.records()).size() == 1; }));
        std::vector<std::string> expected{"--gui", "--origin", "finder"};
        expected.insert(expected.end(), pdfs.begin(), pdfs.end());
        EXPECT_EQ(recordedCalls(home.records())[0], expected);
    }
}

TEST(DesktopIntegrationTest, NemoActionStartsTheToolWithTheFiles) {
    test::ShellHome home(awkwardFolder);
    ShellIntegration::install();
    EXPECT_TRUE(DesktopEntry::carriesMarker(home.nemoAction(), "Nemo Action"));
    EXPECT_EQ(keyValue(home.nemoAction(), "Nemo Action", "Mimetypes"), "application/pdf;");
    EXPECT_EQ(keyValue(home.nemoAction(), "Nemo Action", "Selection"), "notnone");

    // Nemo replaces its tokens (%F the quoted paths, %% a percent sign) and splits the line as a shell would.
    std::string exec = keyValue(home.nemoAction(), "Nemo Action", "Exec");
    std::string line;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            line += '%';
            ++i;
        } else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == 'F') {
            for (std::size_t p = 0; p < pdfs.size(); ++p) {
                g_autofree gchar* quoted = g_shell_quote(pdfs[p].c_str());
                line += (p ? " " : "") + std::string(quoted);
            }
            ++i;
        } else {
            line += exec[i];
        }
    }
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) << line;
    std::vector<std::string> arguments(argv + 1, argv + g_strv_length(argv));
    Task::Result result = Task::run(argv[0], arguments);
    g_strfreev(argv);
    ASSERT_EQ(result.status, 0) << result.output;

    std::vector<std::string> expected{"--gui", "--origin", "finder"};
    expected.insert(expected.end(), pdfs.begin(), pdfs.end());
    ASSERT_EQ(recordedCalls(home.records()).size(), 1u);
    EXPECT_EQ(recordedCalls(home.records())[0], expected);
}

// The packaged entries (launcher and autostart) speak German first, with the tables' texts, and
// validate; the package names the installed program in TryExec.
TEST(DesktopIntegrationTest, PackagedEntriesCarryTheTablesTextsGermanFirst) {
    for (const char* name : {"de.orvik.quillora.desktop", "autostart.desktop"}) {
        SCOPED_TRACE(name);
        std::filesystem::path entry = std::filesystem::path(QUILLORA_SOURCE_DIR) / "packaging" / name;
        std::string output;
        EXPECT_TRUE(validates(entry, &output)) << output;
        EXPECT_EQ(localeValue(entry, "Comment", "de_DE"), Texts::de().at("desktop.comment"));
        EXPECT_EQ(keyValue(entry, "Desktop Entry", "Comment"), Texts::de().at("desktop.comment"));
        EXPECT_EQ(localeValue(entry, "Comment", "en_GB"), Texts::en().at("desktop.comment"));
        EXPECT_EQ(keyValue(entry, "Desktop Entry", "TryExec"), "/opt/Quillora.app/Contents/MacOS/Quillora");
    }
}

// The default application for PDFs, as the desktop answers it.
std::string pdfHandlers() {
    Task::Result result = Task::run("/usr/bin/gio", {"mime", "application/pdf"});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

TEST(DesktopIntegrationTest, InstallingChangesNoApplicationForPdfFiles) {
    test::ShellHome home;
    // The real database tool, not the recording one.
    test::ScopedEnvironment path("PATH", "/usr/bin:/bin");
    test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", "/usr/share");
    // A viewer of the user's that is the default for PDFs and must stay it.
    test::writeFile(home.dataHome() / "applications" / "test-viewer.desktop",
                    "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=true %f\nMimeType=application/pdf;\n");
    test::writeFile(home.home() / ".config" / "mimeapps.list",
                    "[Default Applications]\napplication/pdf=test-viewer.desktop\n");
    Task::Result refreshed = Task::run("/usr/bin/update-desktop-database", {(home.dataHome() / "applications").string()});
    ASSERT_EQ(refreshed.status, 0) << refreshed.output;
    std::filesystem::path cache = home.dataHome() / "applications" / "mimeinfo.cache";
    std::string cacheBefore = readFile(cache);
    std::string before = pdfHandlers();
    ASSERT_NE(before.find("test-viewer.desktop"), std::string::npos) << before;

    // The refresh runs in the background; the cache being written anew tells that it has finished.
    std::filesystem::remove(cache);
    ShellIntegration::install();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(cache) && readFile(cache) == cacheBefore; }));

    EXPECT_TRUE(std::filesystem::exists(home.desktopEntry()));
    EXPECT_EQ(pdfHandlers(), before);
}

// A system-wide entry of ours that starts this very executable means an installed copy: the user's
// own entry would hide it, so there is none. Any other system entry leaves the per-user launcher.
TEST(DesktopIntegrationTest, InstalledCopyLeavesTheLauncherToTheSystemEntry) {
    struct Case {
        const char* name;
        bool marker;
        bool startsThisCopy;
        bool userEntryExpected;
    };
    for (Case c : {Case{"InstalledCopy", true, true, false}, Case{"AnotherCopyInstalled", true, false, true},
                   Case{"ForeignSystemEntry", false, true, true}}) {
        SCOPED_TRACE(c.name);
        test::ShellHome home;
        std::filesystem::path system = home.folder.path() / "system";
        test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", system.string() + ":/usr/share");
        std::string executable = c.startsThisCopy ? (home.bundle() / "Contents/MacOS/Quillora").string()
                                                  : "/opt/Quillora.app/Contents/MacOS/Quillora";
        writeFile(system / "applications" / "de.orvik.quillora.desktop",
                  "[Desktop Entry]\nType=Application\nName=Quillora\nExec=quillora %F\nTryExec=" + executable +
                      "\n" + (c.marker ? "X-Orvik-Quillora=true\n" : ""));
        // What a copy run from the build folder left earlier.
        writeFile(home.desktopEntry(), "[Desktop Entry]\nType=Application\nName=Quillora\nExec=/old %F\n"
                                       "X-Orvik-Quillora=true\n");

        ShellIntegration::install();

        EXPECT_EQ(DesktopEntry::isInstalledCopy(), c.startsThisCopy && c.marker);
        EXPECT_EQ(std::filesystem::exists(home.desktopEntry()), c.userEntryExpected);
        if (c.userEntryExpected) {
            EXPECT_NE(readFile(home.desktopEntry()).find(home.bundle().string()), std::string::npos);
        }
        // The file-manager actions belong to the user in both cases.
        EXPECT_TRUE(std::filesystem::exists(home.nemoAction()));
        ASSERT_TRUE(eventually([&] { return !readFile(home.refreshLog()).empty(); }));
    }
}

TEST(DesktopIntegrationTest, InstalledCopyKeepsAForeignUserEntry) {
    test::ShellHome home;
    std::filesystem::path system = home.folder.path() / "system";
    test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", system.string());
    writeFile(system / "applications" / "de.orvik.quillora.desktop",
              "[Desktop Entry]\nType=Application\nName=Quillora\nExec=quillora %F\nTryExec=" +
                  (home.bundle() / "Contents/MacOS/Quillora").string() + "\nX-Orvik-Quillora=true\n");
    const std::string theirs = "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";
    writeFile(home.desktopEntry(), theirs);

    ShellIntegration::install();

    EXPECT_EQ(readFile(home.desktopEntry()), theirs);
}

} // namespace
} // namespace quillora
