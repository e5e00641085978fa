#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <httplib.h>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include "support/Eventually.h"
#include "support/MappedLibraries.h"
#include "support/OwnProcess.h"
#include "support/TemporaryFolder.h"
#include "support/HttpTestServers.h"
#include "platform/UrlSession.h"

namespace quillora {
namespace {

using test::eventually;

// A real HTTP server on a loopback address of its own, on a free port.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& host = "127.0.0.1") : host_(host) {}
    ~LoopbackServer() { stop(); }

    httplib::Server& routes() { return server_; }

    void start() {
        quillora::test::closeEachConnectionAfterOneAnswer(server_);
        port_ = server_.bind_to_any_port(host_);
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ASSERT_TRUE(eventually([&] { return server_.is_running(); }));
    }
    void stop() {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    // Handlers that stall wait here until the test ends, so stopping never waits for a sleep.
    void stall() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return released_; });
    }
    bool stopping() {
        std::lock_guard guard(lock_);
        return released_;
    }

    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
    // Usable only after start(), as the port is 0 before. The path follows the port directly and
    // so must begin with a slash.
    Url url(const std::string& path) const { return *Url::parse(base() + path); }

private:
    std::string host_;
    int port_ = 0;
    httplib::Server server_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    // Guarded by lock_. It is set by stop() and not cleared again, so a stopped server cannot hold
    // a handler any more.
    bool released_ = false;
};

std::optional<std::string> header(const UrlResponse& response, const std::string& name) {
    // Header names do not depend on case in HTTP. The first match is returned if a name occurs
    // twice.
    for (const auto& [key, value] : response.headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

UrlRequest request(Url url, double timeout = 10) {
    UrlRequest request{.url = std::move(url)};
    request.timeout = timeout;
    return request;
}

class UrlSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server.routes();
        routes.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.status = 201;
            response.set_header("X-Test", "yes");
            response.set_content("hello body", "text/plain");
        });
        routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content(std::string(2000, 'n'), "text/plain");
        });
        routes.Get("/echo-headers", [](const httplib::Request& request, httplib::Response& response) {
            std::string text = request.get_header_value("Cache-Control") + "|" + request.get_header_value("Pragma");
            response.set_content(text, "text/plain");
        });
        routes.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            ++arrived;
            server.stall();
            response.set_content("late", "text/plain");
        });
        routes.Get("/sized", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(1000, 's'), "application/octet-stream");
        });
        routes.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 1000) {
                    sink.done();
                    return true;
                }
                std::string piece(100, 'c');
                return sink.write(piece.data(), piece.size());
            });
        });
        routes.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            ++arrived;
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                if (server.stopping()) return false;
                std::string piece(4096, 'e');
                return sink.write(piece.data(), piece.size());
            });
        });
        // Eight pieces, one every 0.3 s: slow but steady.
        routes.Get("/steady", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 8) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return sink.write("x", 1);
            });
        });
        // A slow line: twelve pieces of 2 KB, one every 0.1 s, so about 1.2 s for the whole body.
        routes.Get("/slow-line", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 12 * 2048) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::string piece(2048, 's');
                return sink.write(piece.data(), piece.size());
            });
        });
        // One piece, then nothing more.
        routes.Get("/dries-up", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("x", 1);
                server.stall();
                return false;
            });
        });
        server.start();
    }

    // Members are destroyed in reverse order of declaration, so the order of these three matters:
    // the session has to stay behind the server and the counter.
    LoopbackServer server;
    std::atomic<int> arrived{0};  // requests to /stall and /endless the server has begun to answer
    // The test's own session; it goes first, so no transfer outlives the server.
    UrlSession session;
};

// The reason the session uses the web engine's HTTP library: a request on this machine maps
// nothing that the program has not mapped already.
TEST_F(UrlSessionTest, ARequestLoadsNoLibrary) {
    if (test::anotherTestRanInThisProcess()) {
        EXPECT_TRUE(test::passesInAProcessOfItsOwn()) << "an earlier test ran here; a new process did not pass";
        return;
    }
    auto before = test::mappedLibraries();
    UrlResult result = session.send(request(server.url("/hello")));
    EXPECT_EQ(result.data, "hello body") << result.error.value_or("");
    std::set<std::string> added;
    for (const auto& library : test::mappedLibraries())
        if (!before.count(library)) added.insert(library);
    EXPECT_TRUE(added.empty()) << "first loaded by the request: " << *added.begin();
}

TEST_F(UrlSessionTest, ReportsStatusHeadersAndBody) {
    UrlResult result = session.send(request(server.url("/hello")));
    ASSERT_TRUE(result.response) << result.error.value_or("");
    EXPECT_EQ(result.response->statusCode, 201);
    EXPECT_EQ(header(*result.response, "X-Test"), "yes");
    EXPECT_EQ(header(*result.response, "Content-Type"), "text/plain");
    // "hello body" is ten bytes long, and the server announces that length.
    EXPECT_EQ(result.response->expectedLength, 10u);
    EXPECT_EQ(result.response->url, server.url("/hello"));
    EXPECT_EQ(result.data, "hello body");
    EXPECT_FALSE(result.error);
}

TEST_F(UrlSessionTest, AnErrorStatusIsAnAnswerNotAFailure) {
    UrlRequest limited = request(server.url("/missing"));
    limited.maxBodyBytes = 100;  // the limit is for the 200 answer only
    UrlResult result = session.send(limited);
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 404);
    // All 2000 bytes arrive although the limit is 100.
    EXPECT_EQ(result.data, std::string(2000, 'n'));
    EXPECT_FALSE(result.exceededLimit);
}

TEST_F(UrlSessionTest, FollowsRedirectsAndReportsTheFinalAnswer) {
    LoopbackServer other("127.0.0.2");
    other.routes().Get("/to", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    other.start();
    std::string target = other.base() + "/to";
    server.routes().Get("/from", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Hop", "1");
        response.set_redirect(target);
    });

    UrlResult result = session.send(request(server.url("/from")));
    ASSERT_TRUE(result.response) << result.error.value_or("");
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(result.response->url.string(), target);
    EXPECT_EQ(result.data, "arrived");
    EXPECT_FALSE(header(*result.response, "X-Hop")) << "headers of the redirect leaked into the final answer";

    // A Location relative to the address that gave it.
    server.routes().Get("/a/relative", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("../hello");
    });
    UrlResult relative = session.send(request(server.url("/a/relative")));
    ASSERT_TRUE(relative.response) << relative.error.value_or("");
    EXPECT_EQ(relative.response->statusCode, 201);
    EXPECT_EQ(relative.response->url, server.url("/hello"));
    EXPECT_EQ(relative.data, "hello body");
}

TEST_F(UrlSessionTest, RefusesRedirectsToOtherSchemes) {
    test::TemporaryFolder folder;
    auto secret = folder.write("secret", "local file");
    // The handler holds a reference to this string, so one route serves both targets. It is
    // assigned before the request goes out, while no handler is reading it.
    std::string location;
    server.routes().Get("/elsewhere", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location);
    });
    for (std::string target : {"file://" + secret.string(), std::string("ftp://127.0.0.1/x")}) {
        location = target;
        UrlResult result = session.send(request(server.url("/elsewhere")));
        EXPECT_TRUE(result.error) << location;
        EXPECT_NE(result.data, "local file");
        // The file exists and can be read, so a redirect that was followed to it would show up as
        // data.
        EXPECT_FALSE(result.data) << location;
    }
}

TEST_F(UrlSessionTest, RefusesNonHttpUrls) {
    test::TemporaryFolder folder;
    auto file = folder.write("file", "local");
    // The same rule for a URL given directly, without a redirect.
    UrlResult result = session.send(request(Url::fromFilePath(file)));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.data);
}

TEST_F(UrlSessionTest, TotalTimeoutCapsAStalledAnswer) {
    // The server holds the answer back until the test is over, so only the limit of 0.4 s can end
    // the request. Not even a status line has arrived by then, hence no response.
    UrlResult result = session.send(request(server.url("/stall"), 0.4));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.data);
    EXPECT_FALSE(result.response);
}

TEST_F(UrlSessionTest, TotalTimeoutCapsASlowButSteadyBody) {
    // The body needs about 2.4 s in all, so a total limit of 1 s cuts it off although bytes keep
    // coming. The part received is not handed out as data.
    UrlResult result = session.send(request(server.url("/steady"), 1));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.data);
}

TEST_F(UrlSessionTest, IdleTimeoutLetsASlowButSteadyBodyFinish) {
    // The same route and number as in the test before, but measured as silence: the pauses of 0.3
    // s stay below 1 s, so the 2.4 s of the whole body do not matter.
    UrlRequest steady = request(server.url("/steady"), 1);
    steady.timeoutKind = UrlRequest::Timeout::Idle;
    UrlResult result = session.send(steady);
    EXPECT_EQ(result.data, "xxxxxxxx") << result.error.value_or("");
}

TEST_F(UrlSessionTest, IdleTimeoutEndsABodyThatStopsComing) {
    // One byte arrives and then nothing, so the idle limit runs out after the answer has begun;
    // that single byte must not pass for a body.
    UrlRequest dry = request(server.url("/dries-up"), 1);
    dry.timeoutKind = UrlRequest::Timeout::Idle;
    UrlResult result = session.send(dry);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.data);
}

TEST_F(UrlSessionTest, BodyLimit) {
    struct Case {
        const char* path;
        std::uint64_t limit;
        bool exceeded;
    };
    const Case cases[] = {
        {"/sized", 999, true},     // announced length too large
        {"/sized", 1000, false},   // exactly the limit is fine
        {"/chunked", 999, true},   // no announced length: counted while it arrives
        {"/chunked", 1000, false},
        {"/endless", 100000, true},  // a body that never ends stops at the limit
    };
    for (const Case& item : cases) {
        UrlRequest limited = request(server.url(item.path));
        limited.maxBodyBytes = item.limit;
        UrlResult result = session.send(limited);
        EXPECT_EQ(result.exceededLimit, item.exceeded) << item.path << " " << item.limit;
        // The headers come before the body, so the response is known even when the limit stops the
        // transfer. Going over the limit costs only the data.
        ASSERT_TRUE(result.response) << item.path;
        EXPECT_EQ(result.response->statusCode, 200);
        if (item.exceeded) {
            EXPECT_FALSE(result.data) << item.path;
        } else {
            EXPECT_EQ(result.data->size(), 1000u) << item.path;
        }
    }
}

TEST_F(UrlSessionTest, IgnoreCacheAsksEveryCacheToRevalidate) {
    UrlRequest fresh = request(server.url("/echo-headers"));
    fresh.ignoreCache = true;
    EXPECT_EQ(session.send(fresh).data, "no-cache|no-cache");
    EXPECT_EQ(session.send(request(server.url("/echo-headers"))).data, "|");
}

TEST_F(UrlSessionTest, InheritedProxyDoesNotCarryLoopbackRequests) {
    // A proxy that refuses every connection: a request that went through it would fail.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) setenv(name, "http://127.0.0.1:9", 1);
    UrlResult result = session.send(request(server.url("/hello")));
    // The variables belong to the whole process, so they are removed as soon as the request is
    // done.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    EXPECT_EQ(result.data, "hello body") << result.error.value_or("");
}

TEST_F(UrlSessionTest, OtherHostsStillUseTheInheritedProxy) {
    // 127.0.0.2 plays an outside host; the "proxy" on 127.0.0.3 records what it was asked for.
    LoopbackServer proxy("127.0.0.3");
    std::mutex lock;
    std::string asked;
    // This handler runs before any route is looked up, and Handled ends the processing there, so
    // the server can answer for a target it has no route for.
    proxy.routes().set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(lock);
        // A client sends a proxy the complete URL and an ordinary server only the path, so the
        // recorded text proves which way the request took.
        asked = request.target;
        response.set_content("via proxy", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.start();
    setenv("http_proxy", proxy.base().c_str(), 1);
    // The test starts no server at this address: the answer can only come from the proxy.
    UrlResult result = session.send(request(*Url::parse("http://127.0.0.2:1/outside")));
    unsetenv("http_proxy");
    EXPECT_EQ(result.data, "via proxy") << result.error.value_or("");
    // The proxy's handler writes asked on a server thread, under the same lock.
    std::lock_guard guard(lock);
    EXPECT_EQ(asked, "http://127.0.0.2:1/outside");
}

// A free TCP port on `host`, which stays free until someone takes it.
int freePort(const char* host) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {}, .sin_zero = {}};
    inet_pton(AF_INET, host, &address.sin_addr);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

bool accepts(const char* host, int port) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(port)), .sin_addr = {}, .sin_zero = {}};
    inet_pton(AF_INET, host, &address.sin_addr);
    bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

// Update checks and packages come over https from other machines: a certificate that nobody this
// machine trusts vouches for ends the request in the TLS handshake, before any answer counts.
TEST_F(UrlSessionTest, AnHttpsServerWithAnUntrustedCertificateIsRefused) {
    test::TemporaryFolder folder;
    std::string key = (folder.path() / "key.pem").string(), certificate = (folder.path() / "cert.pem").string();
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.2 -addext "
                       "subjectAltName=IP:127.0.0.2 -keyout '" + key + "' -out '" + certificate + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
    int port = freePort("127.0.0.2");
    ASSERT_GT(port, 0);
    std::string accept = "127.0.0.2:" + std::to_string(port);
    // Bounded in time and with no hold on the test's output, so that a test that dies leaves
    // nothing behind that keeps its runner waiting.
    const char* arguments[] = {"timeout", "60", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
                               "-cert", certificate.c_str(), "-key", key.c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t tls = 0;
    int spawned = posix_spawnp(&tls, "timeout", &quiet, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    bool listening = eventually([&] { return accepts("127.0.0.2", port); });
    UrlResult result = listening ? session.send(request(*Url::parse("https://" + accept + "/"))) : UrlResult{};
    ::kill(tls, SIGTERM);
    ::waitpid(tls, nullptr, 0);
    ASSERT_TRUE(listening) << "openssl s_server did not listen";
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("certificate"), std::string::npos) << *result.error;
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.data);
}

TEST_F(UrlSessionTest, ConnectionFailureIsAnErrorWithoutResponse) {
    // The test relies on nothing listening on this port.
    UrlResult result = session.send(request(*Url::parse("http://127.0.0.1:9/")));
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.data);
}

TEST_F(UrlSessionTest, DataTaskCompletesOnAnotherThread) {
    std::mutex lock;
    std::optional<UrlResult> received;
    std::thread::id completionThread;
    // The completion refers to locals of the test, so the test waits below until it has run.
    session.dataTask(request(server.url("/hello")), [&](UrlResult result) {
        std::lock_guard guard(lock);
        completionThread = std::this_thread::get_id();
        received = std::move(result);
    });
    // The optional is not atomic, so the poll takes the lock for each look at it.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return received.has_value();
    }));
    std::lock_guard guard(lock);
    EXPECT_NE(completionThread, std::this_thread::get_id());
    EXPECT_EQ(received->data, "hello body");
}

// Stopping lasts for the rest of the session's life: later data tasks never start.
TEST_F(UrlSessionTest, StopAllAbandonsTransfersInFlightAndJoinsTheSessionsThreads) {
    std::atomic<bool> completed{false};
    // The timeouts of 600 s here and below are far beyond the test's length, so only stopAll can
    // end the two requests.
    session.dataTask(request(server.url("/stall"), 600), [&](UrlResult) { completed = true; });
    std::optional<UrlResult> sent;
    std::thread sender([&] { sent = session.send(request(server.url("/endless"), 600)); });
    // One request comes from the data task and one from the sender thread. Only when both have
    // arrived does stopAll meet transfers that are really under way.
    ASSERT_TRUE(eventually([&] { return arrived == 2; }));
    session.stopAll();
    // send has to return for this join to end, and the join has to come before sent is read, as no
    // lock guards it.
    sender.join();
    // An abandoned data task does not report at all, whereas the blocked send returns an error to
    // its caller.
    EXPECT_FALSE(completed);
    EXPECT_EQ(session.runningTasks(), 0);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->error);
    EXPECT_FALSE(sent->data);

    session.dataTask(request(server.url("/hello")), [&](UrlResult) { completed = true; });
    // The count is 0 right after the call: the task is refused, not queued for later.
    EXPECT_EQ(session.runningTasks(), 0);
    EXPECT_FALSE(completed);

    // Another session is not touched by it.
    UrlSession other;
    EXPECT_EQ(other.send(request(server.url("/hello"))).data, "hello body");
}

} // namespace
} // namespace quillora

namespace quillora {
namespace {

// A file that does not exist reads as an empty string, so a comparison with "" accepts both.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(UrlSessionTest, DownloadWritesTheBodyToItsFileAndReportsEveryPiece) {
    // /sized announces its 1000 bytes, while /chunked announces nothing and must report an unknown
    // total throughout.
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {{"/sized", 1000}, {"/chunked", std::nullopt}};
    for (const auto& [path, announced] : cases) {
        SCOPED_TRACE(path);
        test::TemporaryFolder folder;
        // The callbacks fill these three without a lock; they are read only after download has
        // returned.
        std::string pieces;
        std::uint64_t lastReceived = 0;
        std::optional<std::uint64_t> lastExpected;
        UrlDownload to{.file = folder.path() / "body",
                       .onBytes = [&](std::string_view bytes) { pieces += bytes; },
                       .onProgress = [&](std::uint64_t received, std::optional<std::uint64_t> expected) {
                           lastReceived = received;
                           lastExpected = expected;
                       }};
        UrlRequest limited = request(server.url(path));
        // Exactly the length of the body, which still has to pass.
        limited.maxBodyBytes = 1000;
        UrlResult result = session.download(limited, to);
        ASSERT_FALSE(result.error) << *result.error;
        ASSERT_TRUE(result.response);
        EXPECT_EQ(result.response->statusCode, 200);
        // The body went to the file and is not kept in memory as well; receivedBytes gives its
        // length.
        EXPECT_FALSE(result.data);
        EXPECT_EQ(result.receivedBytes, 1000u);
        EXPECT_EQ(fileText(to.file).size(), 1000u);
        EXPECT_EQ(pieces, fileText(to.file));
        EXPECT_EQ(lastReceived, 1000u);
        EXPECT_EQ(lastExpected, announced);
    }
}

TEST_F(UrlSessionTest, DownloadKeepsAnErrorPageOutOfItsFileAndStopsAtTheLimit) {
    test::TemporaryFolder folder;
    UrlDownload to{.file = folder.path() / "body"};
    UrlResult missing = session.download(request(server.url("/missing")), to);
    ASSERT_TRUE(missing.response);
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(fileText(to.file), "");

    UrlRequest limited = request(server.url("/endless"));
    limited.maxBodyBytes = 100000;
    UrlResult endless = session.download(limited, to);
    EXPECT_TRUE(endless.exceededLimit);
    // The server sends pieces of 4096 bytes: 24 of them make 98304 and 25 make 102400, so the
    // limit falls inside a piece. What lies beyond it must not reach the file.
    EXPECT_LE(std::filesystem::file_size(to.file), 100000u);
}

TEST_F(UrlSessionTest, DownloadNeverFollowsASymlinkAtItsFileName) {
    test::TemporaryFolder folder;
    auto elsewhere = folder.write("elsewhere", "untouched");
    // The link leads to an existing, writable file. Opening through it would succeed and overwrite
    // the text, so the unchanged content shows that the link was not followed.
    std::filesystem::create_symlink(elsewhere, folder.path() / "body");
    UrlResult result = session.download(request(server.url("/sized")), UrlDownload{.file = folder.path() / "body"});
    EXPECT_TRUE(result.error);
    EXPECT_EQ(fileText(elsewhere), "untouched");
}

TEST_F(UrlSessionTest, ADownloadEndsOnceItsStopAsksAndTheSessionGoesOn) {
    test::TemporaryFolder folder;
    std::stop_source stop;
    std::atomic<std::uint64_t> received{0};
    UrlDownload to{.file = folder.path() / "body",
                   .onProgress = [&](std::uint64_t bytes, std::optional<std::uint64_t>) { received = bytes; },
                   .stop = stop.get_token()};
    std::optional<UrlResult> result;
    std::thread downloading([&] { result = session.download(request(server.url("/endless"), 600), to); });
    ASSERT_TRUE(eventually([&] { return received > 0; }));
    stop.request_stop();
    downloading.join();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error);
    EXPECT_FALSE(result->exceededLimit);
    EXPECT_EQ(session.send(request(server.url("/hello"))).data, "hello body");
}

TEST_F(UrlSessionTest, ADeadlineEndsASteadyBodyThatTheIdleTimeoutLetsThrough) {
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "download" : "send");
        test::TemporaryFolder folder;
        // The idle limit of 5 s is far above the pauses of 0.3 s, and the body would need about
        // 2.4 s, so the deadline of 0.5 s is the first thing that can end the request.
        UrlRequest steady = request(server.url("/steady"), 5);
        steady.timeoutKind = UrlRequest::Timeout::Idle;
        steady.deadline = 0.5;
        UrlResult result = toFile ? session.download(steady, UrlDownload{.file = folder.path() / "body"})
                                  : session.send(steady);
        // This flag tells a passed deadline apart from other errors, and it has to be set for a
        // download as well as for send.
        EXPECT_TRUE(result.deadlineExpired);
        EXPECT_TRUE(result.error);
        EXPECT_FALSE(result.data);
    }
}

// The stall rule ends a body that trickles, and lets a slow line that still moves run past many of
// its windows: there is no deadline for the whole transfer.
TEST_F(UrlSessionTest, TheStallRuleEndsATrickleAndLetsASlowLineFinish) {
    for (bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "download" : "send");
        test::TemporaryFolder folder;
        auto run = [&](const std::string& path) {
            UrlRequest slow = request(server.url(path), 5);
            slow.timeoutKind = UrlRequest::Timeout::Idle;
            slow.stall = UrlRequest::Stall{0.3, 2000};
            return toFile ? session.download(slow, UrlDownload{.file = folder.path() / "body"}) : session.send(slow);
        };
        UrlResult line = run("/slow-line");
        EXPECT_FALSE(line.stalled) << line.error.value_or("");
        EXPECT_EQ(line.receivedBytes, 12u * 2048);
        UrlResult trickle = run("/steady");
        EXPECT_TRUE(trickle.stalled);
        EXPECT_TRUE(trickle.error);
        EXPECT_FALSE(trickle.data);
    }
}

} // namespace
} // namespace quillora
