#include <gtest/gtest.h>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>
#include "platform/linux/DBusExport.h"
#include "support/RecordingLog.h"

namespace quillora {
namespace {

constexpr const char* echoXml = R"(<node><interface name="de.orvik.quillora.Test">
  <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
</interface></node>)";

void echo(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@s)", g_variant_get_child_value(parameters, 0)));
}

const GDBusInterfaceVTable echoTable = {echo, nullptr, nullptr, {}};

class DBusExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(connection) << "no session bus";
    }
    void TearDown() override { g_clear_object(&connection); }

    // Calls Echo on our own connection; the main context turns until the answer is there.
    std::optional<std::string> call(const char* path) {
        std::optional<std::string> answer;
        bool done = false;
        g_dbus_connection_call(
            connection, g_dbus_connection_get_unique_name(connection), path, "de.orvik.quillora.Test", "Echo",
            g_variant_new("(s)", "Hallo"), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::pair<std::optional<std::string>*, bool*>> self(
                    static_cast<std::pair<std::optional<std::string>*, bool*>*>(data));
                g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                if (reply) {
                    const char* text = nullptr;
                    g_variant_get(reply, "(&s)", &text);
                    *self->first = text;
                }
                *self->second = true;
            },
            new std::pair<std::optional<std::string>*, bool*>(&answer, &done));
        while (!done) g_main_context_iteration(nullptr, TRUE);
        return answer;
    }

    GDBusConnection* connection = nullptr;
};

TEST_F(DBusExportTest, AnExportedInterfaceAnswersUntilItsObjectGoes) {
    {
        DBusExport exported;
        ASSERT_TRUE(exported.add(connection, "/de/orvik/quillora/Test", echoXml, echoTable, nullptr));
        EXPECT_TRUE(exported.exported());
        EXPECT_EQ(call("/de/orvik/quillora/Test"), "Hallo");
    }
    EXPECT_FALSE(call("/de/orvik/quillora/Test"));
}

// Every refusal is reported: a description without an interface, a path that is taken.
TEST_F(DBusExportTest, ARefusedExportSaysWhyAndExportsNothing) {
    test::RecordingLog log;
    DBusExport broken;
    EXPECT_FALSE(broken.add(connection, "/de/orvik/quillora/Broken", "<node>", echoTable, nullptr));
    EXPECT_FALSE(broken.add(connection, "/de/orvik/quillora/Broken", "<node/>", echoTable, nullptr));
    EXPECT_FALSE(broken.exported());
    EXPECT_EQ(log.lines().size(), 2u);

    DBusExport first, second;
    ASSERT_TRUE(first.add(connection, "/de/orvik/quillora/Taken", echoXml, echoTable, nullptr));
    EXPECT_FALSE(second.add(connection, "/de/orvik/quillora/Taken", echoXml, echoTable, nullptr));
    EXPECT_TRUE(log.has(LogLevel::warning, "dbus", "cannot export de.orvik.quillora.Test at /de/orvik/quillora/Taken"));
    EXPECT_EQ(call("/de/orvik/quillora/Taken"), "Hallo");
}

} // namespace
} // namespace quillora
