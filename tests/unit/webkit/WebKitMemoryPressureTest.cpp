// The answer to memory pressure: a real web view, the pressure monitor in its GLib form (the
// monitor's signal emitted as the desktop's service would) and WebKit's own account of its memory
// cache.
#include <gtest/gtest.h>
#include <httplib.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include "platform/linux/MemoryPressureMonitor.h"
#include "platform/linux/WebProcessMemoryBound.h"
#include "support/RecordingLog.h"
#include "platform/linux/gtk/NativeView.h"
#include "platform/linux/gtk/webkit/WebKitContext.h"
#include "platform/linux/gtk/webkit/WebKitMemoryPressure.h"
#include "support/TemporaryFolder.h"
#include "support/HttpTestServers.h"

namespace quillora {
namespace {

// Kept outside the fixture because the suite's static set-up makes it and its static tear-down
// removes it, while a fixture object lives for one test only.
std::unique_ptr<test::TemporaryFolder> homeFolder;

// Handles all events that are ready without blocking, then tests the condition, then sleeps 5 ms.
// It gives false once the time is up, so a condition that never holds turns it into a plain wait.
bool pump(const std::function<bool()>& done, double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        while (g_main_context_iteration(nullptr, FALSE)) {}
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class WebMemoryPressure : public ::testing::Test {
protected:
    // The folders and the backend have to be chosen before GTK and WebKit start, since both read
    // their surroundings when they are set up.
    static void SetUpTestSuite() {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "these tests drive a real web view and need DISPLAY";
        homeFolder = std::make_unique<test::TemporaryFolder>();
        setenv("NO_AT_BRIDGE", "1", 1);
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            setenv(name, homeFolder->path().c_str(), 1);
        gdk_set_allowed_backends("x11");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        setUpWebKit("de.orvik.quillora");
    }
    static void TearDownTestSuite() { homeFolder.reset(); }

    // Also runs after a failed assertion, so each step first checks that its part exists. The
    // server is stopped before the join, which would otherwise not return.
    void TearDown() override {
        view.reset();
        if (window) gtk_widget_destroy(window);
        if (server.is_running()) server.stop();
        if (serving.joinable()) serving.join();
    }

    // How many sites the web processes hold in their memory cache, as WebKit reports it.
    int cachedSites() {
        // The callback is a plain C function pointer and can capture nothing, so the result
        // travels through this struct's address. The callback runs from the main loop, which is
        // why the function pumps until the answer is marked done.
        struct Answer {
            bool done = false;
            int count = 0;
        } answer;
        webkit_website_data_manager_fetch(
            manager(), WEBKIT_WEBSITE_DATA_MEMORY_CACHE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pending = static_cast<Answer*>(data);
                GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                pending->count = static_cast<int>(g_list_length(records));
                // The caller owns both the list and its records, so each record is released along
                // with the list. An empty list is a null pointer, which counts as 0.
                g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                pending->done = true;
            },
            &answer);
        EXPECT_TRUE(pump([&] { return answer.done; }));
        return answer.count;
    }

    // Goes through the native widget to reach WebKit's own object. The reference cast throws if
    // the view is not a native one, so the view must have been created before this is called.
    WebKitWebsiteDataManager* manager() {
        return webkit_web_view_get_website_data_manager(WEBKIT_WEB_VIEW(dynamic_cast<NativeView&>(*view).widget()));
    }

    httplib::Server server;
    std::thread serving;
    GtkWidget* window = nullptr;
    std::shared_ptr<WebView> view;
};

TEST_F(WebMemoryPressure, WarningsAboveTheLowestLevelDropTheWebMemoryCache) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><script src='/app.js'></script>", "text/html");
    });
    server.Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "max-age=3600");
        response.set_content("document.title = 'ready';", "text/javascript");
    });
    quillora::test::closeEachConnectionAfterOneAnswer(server);
    int port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });

    view = createWebKitWebView({nullptr, std::nullopt});
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), dynamic_cast<NativeView&>(*view).widget());
    gtk_widget_show_all(window);
    auto* webView = WEBKIT_WEB_VIEW(dynamic_cast<NativeView&>(*view).widget());
    webkit_web_view_load_uri(webView, ("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    ASSERT_TRUE(pump([&] {
        const char* title = webkit_web_view_get_title(webView);
        return title && std::string(title) == "ready";
    }));
    ASSERT_TRUE(pump([&] { return cachedSites() > 0; }));

    // No pressure file: the monitor follows GLib's.
    MemoryPressureMonitor pressure(releaseWebMemory, {.pressureFiles = {}});
    ASSERT_EQ(pressure.source(), MemoryPressureMonitor::Source::glibMonitor);
    g_autoptr(GMemoryMonitor) monitor = g_memory_monitor_dup_default();
    ASSERT_NE(monitor, nullptr);
    // The lowest level only says the system begins to reclaim: the cache stays.
    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_LOW);
    pump([] { return false; }, 0.5);
    EXPECT_GT(cachedSites(), 0);

    g_signal_emit_by_name(monitor, "low-memory-warning", G_MEMORY_MONITOR_WARNING_LEVEL_MEDIUM);
    EXPECT_TRUE(pump([&] { return cachedSites() == 0; }));
}

// A page that allocates without end is stopped at the bound, whatever the engine's own monitor
// does, and its view hears that its process ended.
TEST_F(WebMemoryPressure, AWebProcessPastTheBoundIsEndedAndItsViewHearsIt) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<!doctype html><title>grow</title><script>const kept = [];"
                             "setInterval(() => { for (let i = 0; i < 8; i++)"
                             " kept.push(new Float64Array(1 << 20).fill(Math.random())); }, 50);</script>",
                             "text/html");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    serving = std::thread([this] { server.listen_after_bind(); });

    test::RecordingLog log;
    std::string ended;
    WebViewConfiguration configuration{nullptr, std::nullopt};
    configuration.processEnded = [&](WebView&, const std::string& reason) { ended = reason; };
    view = createWebKitWebView(configuration);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), dynamic_cast<NativeView&>(*view).widget());
    gtk_widget_show_all(window);
    constexpr std::uint64_t bound = 400ull << 20;
    WebProcessMemoryBound memoryBound(bound, {.shortestSeconds = 0.2, .longestSeconds = 3.2});
    view->load(*Url::parse("http://127.0.0.1:" + std::to_string(port) + "/"), 60);

    std::uint64_t largest = 0;
    ASSERT_TRUE(pump([&] {
        for (pid_t process : WebProcessMemoryBound::webProcessesBelow(getpid()))
            largest = std::max(largest, WebProcessMemoryBound::residentBytes(process));
        return !ended.empty();
    }, 60)) << "largest web process seen: " << (largest >> 20) << " MiB";
    EXPECT_EQ(ended, "crashed or was killed");
    EXPECT_TRUE(log.has(LogLevel::warning, "memory", "MiB, over the bound of 400 MiB, and was ended"));
    EXPECT_LT(largest, 2 * bound) << "stopped soon after it passed the bound";
}

} // namespace
} // namespace quillora
