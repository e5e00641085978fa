#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include "MainLoop.h"
#include "platform/Task.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/GlibMainQueue.h"

namespace quillora {
namespace {

using testing::runMainLoopUntil;

// The print interface as the print queue's backend calls it: on a session bus of the suite's own.
class DBusPrintInterfaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Task::Result started = Task::run("/usr/bin/dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        ASSERT_EQ(started.status, 0) << started.output;
        std::istringstream lines(started.output);
        std::getline(lines, address);
        lines >> daemonPid;
        previousAddress = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        MainQueue::install(new GlibMainQueue());
    }
    static void TearDownTestSuite() {
        if (daemonPid > 0) kill(daemonPid, SIGTERM);
        if (previousAddress.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
    }

    std::string identifier() const {
        return std::string("de.orvik.quillora.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string path() const {
        std::string text = "/" + identifier();
        for (char& c : text) if (c == '.') c = '/';
        return text;
    }

    struct Answer {
        bool ok = false;
        std::string error;    // the D-Bus error's name
        std::string message;
    };
    // Calls Submit from another thread (the main thread serves it) with `fd` passed, or with
    // `parameters` of another shape.
    Answer submit(int fd, GVariant* parameters = nullptr) {
        Answer answer;
        std::atomic<bool> done{false};
        std::string name = identifier(), object = path();
        std::thread caller([&] {
            g_autoptr(GError) error = nullptr;
            g_autoptr(GDBusConnection) connection = g_dbus_connection_new_for_address_sync(
                address.c_str(),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_autoptr(GUnixFDList) fds = g_unix_fd_list_new();
            int index = fd >= 0 ? g_unix_fd_list_append(fds, fd, nullptr) : 0;
            GVariant* arguments = parameters ? parameters : g_variant_new("(sh)", "Befund Müller", index);
            g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
                connection, name.c_str(), object.c_str(), "de.orvik.quillora.Print1", "Submit", arguments, nullptr,
                G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, fds, nullptr, nullptr, &error);
            answer.ok = reply != nullptr;
            if (!reply) {
                g_autofree gchar* remote = g_dbus_error_get_remote_error(error);
                answer.error = remote ? remote : "";
                g_dbus_error_strip_remote_error(error);
                answer.message = error->message;
            }
            done = true;
        });
        runMainLoopUntil([&] { return done.load(); });
        caller.join();
        return answer;
    }
    static int memoryFile(const std::string& bytes) {
        int fd = memfd_create("job", MFD_CLOEXEC);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        lseek(fd, 0, SEEK_SET);
        return fd;
    }

    static inline pid_t daemonPid = -1;
    static inline std::string address, previousAddress;
};

TEST_F(DBusPrintInterfaceTest, SubmitHandsTheTitleAndAReadableDocumentToTheHandler) {
    DBusSingleInstance instance;
    std::string title, content;
    instance.servePrintJobs([&](const std::string& t, int document) {
        title = t;
        char buffer[64] = {};
        ssize_t got = read(document, buffer, sizeof buffer);
        content.assign(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        return std::string();
    });
    ASSERT_TRUE(instance.claim(identifier(), {}, {}));
    int fd = memoryFile("%PDF-1.4\nBrief\n");
    Answer answer = submit(fd);
    close(fd);
    EXPECT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(title, "Befund Müller");
    EXPECT_EQ(content, "%PDF-1.4\nBrief\n");
}

TEST_F(DBusPrintInterfaceTest, RefusalsAreTheInterfacesOwnError) {
    DBusSingleInstance instance;
    int calls = 0;
    instance.servePrintJobs([&](const std::string&, int) {
        ++calls;
        return std::string("the document is not PDF");
    });
    ASSERT_TRUE(instance.claim(identifier(), {}, {}));

    int fd = memoryFile("%!PS\n");
    Answer refused = submit(fd);
    close(fd);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "de.orvik.quillora.Print1.Error.Refused");
    EXPECT_EQ(refused.message, "the document is not PDF");
    EXPECT_EQ(calls, 1);

    // A pipe could keep the main thread reading for ever: refused before the handler sees it.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Answer piped = submit(ends[0]);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(piped.error, "de.orvik.quillora.Print1.Error.Refused");
    EXPECT_EQ(calls, 1);

    // A handle that names no passed descriptor.
    Answer none = submit(-1, g_variant_new("(sh)", "x", 3));
    EXPECT_EQ(none.error, "de.orvik.quillora.Print1.Error.Refused");
    // Another shape of call never reaches the copy's code.
    Answer shape = submit(-1, g_variant_new("(s)", "x"));
    EXPECT_EQ(shape.error, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(calls, 1);
}

TEST_F(DBusPrintInterfaceTest, WithoutAHandlerTheCopyServesNoPrintJobs) {
    DBusSingleInstance instance;
    ASSERT_TRUE(instance.claim(identifier(), {}, {}));
    int fd = memoryFile("%PDF-1.4\n");
    Answer answer = submit(fd);
    close(fd);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "org.freedesktop.DBus.Error.UnknownMethod");
}

} // namespace
} // namespace quillora
