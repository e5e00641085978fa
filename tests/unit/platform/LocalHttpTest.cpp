#include <gtest/gtest.h>
#include <httplib.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include "platform/LocalHttp.h"
#include "support/Eventually.h"
#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "support/ServerFixtures.h"

namespace quillora {
namespace {

using test::eventually;

// What a local server on a free port answers for each path the tests ask.
void answer(const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/hello") {
        response.status = 201;
        response.set_header("X-Test", "yes");
        response.set_content("hello body", "text/plain");
    } else if (request.path == "/echo-cache") {
        response.set_content(request.get_header_value("Cache-Control"), "text/plain");
    } else if (request.path == "/moved") {
        response.set_redirect("/hello");
    } else if (request.path == "/sized") {
        response.set_content(std::string(1000, 's'), "application/octet-stream");
    } else if (request.path == "/chunked") {
        response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 1000) {
                sink.done();
                return true;
            }
            return sink.write(std::string(100, 'c').data(), 100);
        });
    } else if (request.path == "/stall") {
        // Far longer than any test waits: only a timeout or a stop ends the request.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        response.set_content("late", "text/plain");
    } else {
        response.status = 404;
    }
}

class LocalHttpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    Url url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return *Url::parse("http://" + host + ":" + std::to_string(server.port()) + path);
    }

    UrlResult get(UrlRequest request) {
        std::mutex lock;
        std::optional<UrlResult> received;
        http.get(std::move(request), [&](UrlResult result) {
            std::lock_guard guard(lock);
            received = std::move(result);
        });
        EXPECT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return received.has_value();
        }));
        std::lock_guard guard(lock);
        return received.value_or(UrlResult{});
    }

    UrlResult get(const Url& address, double timeout = 10) {
        return get(UrlRequest{.url = address, .timeout = timeout});
    }

    test::LoopbackServer server{answer, "127.0.0.1", 0};
    // Declared last so it goes first: no request outlives the server.
    LocalHttp http;
};

std::optional<std::string> header(const UrlResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

// The reason HTTP goes through the library the web engine has loaded.
TEST_F(LocalHttpTest, AProbeLoadsNoLibrary) {
    if (test::anotherTestRanInThisProcess()) {
        EXPECT_TRUE(test::passesInAProcessOfItsOwn()) << "an earlier test ran here; a new process did not pass";
        return;
    }
    auto before = test::mappedLibraries();
    UrlResult result = get(url("/hello"));
    EXPECT_EQ(result.data, "hello body") << result.error.value_or("");
    std::set<std::string> added;
    for (const auto& library : test::mappedLibraries())
        if (!before.count(library)) added.insert(library);
    EXPECT_TRUE(added.empty()) << "first loaded by the request: " << *added.begin();
}

TEST_F(LocalHttpTest, ReportsStatusHeadersAndBodyAndCompletesOnAnotherThread) {
    std::thread::id completionThread;
    std::atomic<bool> done{false};
    std::optional<UrlResult> received;
    http.get(UrlRequest{.url = url("/hello")}, [&](UrlResult result) {
        completionThread = std::this_thread::get_id();
        received = std::move(result);
        done = true;
    });
    ASSERT_TRUE(eventually([&] { return done.load(); }));
    EXPECT_NE(completionThread, std::this_thread::get_id());
    ASSERT_TRUE(received->response) << received->error.value_or("");
    EXPECT_EQ(received->response->statusCode, 201);
    EXPECT_EQ(received->response->url, url("/hello"));
    EXPECT_EQ(header(*received->response, "X-Test"), "yes");
    EXPECT_EQ(received->response->expectedLength, 10u);
    EXPECT_EQ(received->data, "hello body");
    EXPECT_FALSE(received->error);
}

int openDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// A launch probes up to forty times; none of them may leave its connection behind.
TEST_F(LocalHttpTest, EveryRequestClosesItsConnection) {
    get(url("/hello"));
    int before = openDescriptors();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(get(url("/hello")).data, "hello body");
    get(url("/nothing"));
    get(url("/stall"), 0.1);
    // The server, in this process too, lets go of the stalled one once its handler is done.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == before; })) << openDescriptors() << " against " << before;
}

TEST_F(LocalHttpTest, AnswersAsTheyAreWithoutFollowingRedirects) {
    UrlResult moved = get(url("/moved"));
    ASSERT_TRUE(moved.response) << moved.error.value_or("");
    EXPECT_EQ(moved.response->statusCode, 302);
    EXPECT_EQ(header(*moved.response, "Location"), "/hello");
    EXPECT_EQ(server.count("/hello"), 0);

    UrlResult missing = get(url("/nothing"));
    ASSERT_TRUE(missing.response);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_FALSE(missing.error);
}

TEST_F(LocalHttpTest, IgnoreCacheAsksForAFreshAnswer) {
    UrlRequest fresh{.url = url("/echo-cache")};
    fresh.ignoreCache = true;
    EXPECT_EQ(get(fresh).data, "no-cache");
    EXPECT_EQ(get(url("/echo-cache")).data, "");
}

TEST_F(LocalHttpTest, RefusesAnythingButPlainHttpOnThisMachine) {
    const char* refused[] = {"https://127.0.0.1:1/", "http://192.0.2.1/", "http://example.invalid/", "file:///etc/passwd",
                             "ftp://127.0.0.1/"};
    for (const char* address : refused) {
        UrlResult result = get(*Url::parse(address));
        EXPECT_TRUE(result.error) << address;
        EXPECT_FALSE(result.response) << address;
    }
    // Every loopback address and the name of this machine are local.
    EXPECT_EQ(get(url("/hello", "localhost")).data, "hello body");
}

TEST_F(LocalHttpTest, AnInheritedProxyIsNeverAsked) {
    // A proxy that refuses every connection: a request that went through it would fail.
    const char* names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) setenv(name, "http://127.0.0.1:9", 1);
    UrlResult result = get(url("/hello"));
    for (const char* name : names) unsetenv(name);
    EXPECT_EQ(result.data, "hello body") << result.error.value_or("");
}

TEST_F(LocalHttpTest, BodyLimit) {
    struct Case {
        const char* path;
        std::uint64_t limit;
        bool exceeded;
    };
    const Case cases[] = {
        {"/sized", 999, true},    // announced length too large
        {"/sized", 1000, false},  // exactly the limit is fine
        {"/chunked", 999, true},  // no announced length: counted while it arrives
        {"/chunked", 1000, false},
    };
    for (const Case& item : cases) {
        UrlRequest limited{.url = url(item.path)};
        limited.maxBodyBytes = item.limit;
        UrlResult result = get(limited);
        EXPECT_EQ(result.exceededLimit, item.exceeded) << item.path << " " << item.limit;
        ASSERT_TRUE(result.response) << item.path;
        EXPECT_EQ(result.response->statusCode, 200);
        if (item.exceeded) {
            EXPECT_FALSE(result.data) << item.path;
            EXPECT_TRUE(result.error) << item.path;
        } else {
            EXPECT_EQ(result.data->size(), 1000u) << item.path;
        }
    }
}

TEST_F(LocalHttpTest, ATimeoutEndsAServerThatDoesNotAnswer) {
    UrlResult result = get(url("/stall"), 0.3);
    EXPECT_EQ(result.error, "No answer within 0.3 seconds.");
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.data);

    UrlResult refused = get(*Url::parse("http://127.0.0.1:9/"));
    EXPECT_TRUE(refused.error);
    EXPECT_FALSE(refused.response);
}

// Stopping lasts for the rest of its life: later requests never start.
TEST_F(LocalHttpTest, StopAllAbandonsRequestsInFlightAndJoinsTheirThreads) {
    std::atomic<bool> completed{false};
    http.get(UrlRequest{.url = url("/stall"), .timeout = 600}, [&](UrlResult) { completed = true; });
    ASSERT_TRUE(eventually([&] { return server.count("/stall") == 1; }));
    http.stopAll();
    EXPECT_EQ(http.runningTasks(), 0);
    EXPECT_FALSE(completed);

    http.get(UrlRequest{.url = url("/hello")}, [&](UrlResult) { completed = true; });
    EXPECT_EQ(http.runningTasks(), 0);
    EXPECT_FALSE(completed);
}

} // namespace
} // namespace quillora
