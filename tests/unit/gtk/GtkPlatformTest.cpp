#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include "GtkTestSupport.h"
#include "support/TemporaryFolder.h"
#include "platform/linux/gtk/shell/GtkOpenPanel.h"
#include "platform/linux/gtk/GtkPlatform.h"
#include "platform/linux/gtk/shell/GtkWorkspace.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using gtktest::iterateUntil;

using test::TemporaryFolder;

class GtkPlatformTest : public ::testing::Test {
protected:
    void SetUp() override { gtktest::requireGtk(); }
    TemporaryFolder folder;
};

TEST_F(GtkPlatformTest, LoadImageDecodesTheFileOrGivesNone) {
    GtkPlatform platform;
    auto svg = folder.write("icon.svg",
                            R"(<svg xmlns="http://www.w3.org/2000/svg" width="18" height="16"><rect width="18" height="16"/></svg>)");
    auto image = platform.loadImage(svg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->file, svg);
    EXPECT_EQ(image->width, 18);
    EXPECT_EQ(image->height, 16);

    // One case for each way to fail: cut-off markup, content that does not match its extension, an
    // empty file, a missing file and a folder. Each must give no image rather than an error.
    const fs::path unreadable[] = {
        folder.write("broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"18\""),
        folder.write("text.png", "not an image"),
        folder.write("empty.svg", ""),
        folder.path() / "missing.svg",
        folder.path(),
    };
    for (const auto& file : unreadable) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(platform.loadImage(file));
    }
}

// Gives null while no chooser is visible, which is what the waiting loops below test for.
GtkFileChooserDialog* openChooser() {
    return GTK_FILE_CHOOSER_DIALOG(gtktest::visibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG));
}

TEST_F(GtkPlatformTest, OpenPanelAnswersOnceWithTheChosenFilesOrNoneWhenCancelled) {
    auto pdf = folder.write("Befund Müller.pdf", "%PDF-1.4\n");
    OpenPanel panel{.allowsMultipleSelection = true, .prompt = "Auswählen", .message = "Dokument wählen",
                    .allowedContentTypes = {"application/pdf", "image/png"}};

    // Counts the answers, so that a callback run twice would be noticed and not just overwrite the
    // first result.
    int answers = 0;
    std::optional<std::vector<Url>> chosen;
    // Returns before the user has answered, so the callback runs later from the main loop and the
    // captured locals must live until then.
    runGtkOpenPanel(panel, nullptr, [&](std::optional<std::vector<Url>> urls) {
        ++answers;
        chosen = std::move(urls);
    });
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(iterateUntil([&] { return (dialog = openChooser()) != nullptr; }));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_TRUE(filter);
    // The filter's name is the list of allowed types joined with a comma and a space.
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "application/pdf, image/png");

    ASSERT_TRUE(gtk_file_chooser_select_filename(chooser, pdf.c_str()));
    // The chooser loads its folder in the background and reports the selection only afterwards.
    // Accepting earlier could answer without the file.
    ASSERT_TRUE(iterateUntil([&] {
        g_autofree char* selected = gtk_file_chooser_get_filename(chooser);
        return selected && pdf == selected;
    }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(iterateUntil([&] { return answers == 1; }));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 1u);
    EXPECT_EQ(chosen->front().filePath(), pdf);

    // Only the counter is reset. The first run's file stays in chosen, so finding it empty later
    // proves that cancelling passed on an empty answer.
    answers = 0;
    runGtkOpenPanel(panel, nullptr, [&](std::optional<std::vector<Url>> urls) {
        ++answers;
        chosen = std::move(urls);
    });
    ASSERT_TRUE(iterateUntil([&] { return (dialog = openChooser()) != nullptr; }));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(iterateUntil([&] { return answers == 1; }));
    EXPECT_FALSE(chosen);
    // Runs whatever is still pending, so a second answer that comes late, such as while the dialog
    // is torn down, would raise the count.
    iterateUntil([] { return !g_main_context_pending(nullptr); });
    EXPECT_EQ(answers, 1);
}

// A file manager on the test's session bus that records what it is asked to show.
class FakeFileManager {
public:
    // Passes its own address to GDBus as callback data, so the object must stay where it is until
    // the destructor has withdrawn both registrations.
    FakeFileManager() {
        static const char* xml =
            "<node><interface name='org.freedesktop.FileManager1'>"
            "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
            "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeFileManager*>(data);
                // The format borrows the strings from the message and allocates only the array, so
                // freeing the array is enough. The URIs are copied into the vector while the
                // message is still alive.
                g_autofree const char** uris = nullptr;
                const char* startup = nullptr;
                g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
                for (int i = 0; uris && uris[i]; ++i) self->shown.push_back(uris[i]);
                // The method has no return values, but a reply is still due, otherwise a caller
                // waiting for one would run into its timeout.
                g_dbus_method_invocation_return_value(invocation, nullptr);
            },
            nullptr, nullptr, {}};
        // The object is registered before the name is claimed, so whoever sees the name also finds
        // the object.
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info_->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        // Claiming the name takes a round trip to the bus. The flag is set by a callback from the
        // main loop, so it is still false when the constructor returns.
        owner_ = g_bus_own_name_on_connection(bus_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection*, const char*, gpointer data) {
                                                  static_cast<FakeFileManager*>(data)->owned = true;
                                              },
                                              nullptr, this, nullptr);
    }
    // Undoes the constructor in reverse: first the name goes, then the object, and the connection
    // last because the others need it.
    ~FakeFileManager() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_node_info_unref(info_);
        g_object_unref(bus_);
    }
    bool owned = false;
    std::vector<std::string> shown;

private:
    GDBusNodeInfo* info_;
    GDBusConnection* bus_;
    guint registration_;
    guint owner_;
};

TEST_F(GtkPlatformTest, RevealAsksTheFileManagerToShowTheFile) {
    ASSERT_TRUE(g_getenv("DBUS_SESSION_BUS_ADDRESS")) << "run this suite with a session bus";
    FakeFileManager fileManager;
    // Without this wait the request could go out before the name has an owner on the bus.
    ASSERT_TRUE(iterateUntil([&] { return fileManager.owned; }));
    // The space and the # test the escaping: a bare # in a URI would start the fragment and cut
    // the path short. Parsing the received URI must give back the same path.
    auto file = folder.write("Rechnung 7#.pdf", "%PDF");

    GtkWorkspace workspace;
    workspace.revealInFileBrowser(file);
    // The fake handles the call in this loop, so iterating is what lets it receive the request at
    // all.
    ASSERT_TRUE(iterateUntil([&] { return !fileManager.shown.empty(); }));
    ASSERT_EQ(fileManager.shown.size(), 1u);
    auto shown = Url::parse(fileManager.shown.front());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->filePath(), file);
}

} // namespace
} // namespace quillora
