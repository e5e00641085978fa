#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <atomic>
#include <thread>
#include "StageTestSupport.h"
#include "platform/UrlSession.h"
#include "support/Eventually.h"
#include "texts/Texts.h"
#include "update/StagingSteps.h"
#include "update/UpdateError.h"
#include "support/ManualQueue.h"
#include "support/HttpTestServers.h"
#include "update/Updater.h"

namespace quillora::test::stage {
namespace {

// Has the 64 hex digits of a SHA-256 but belongs to no real package; the tests here only need a
// manifest that is well formed.
const std::string sum = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// An https address that a manifest from loopback may name, as the "/fits" case shows, so a refusal
// in a test that uses it must have another cause.
const std::string gitHubPackage =
    "https://github.com/halvden-software-de/orvik-qes/releases/download/2.5.0/Quillora-2.5.0.zip";

// The arguments are pasted in unescaped, so they must not hold quotes or backslashes. The text
// ends in a closing brace, which the size test relies on when it pads the manifest.
std::string manifestFor(const std::string& url, const std::string& version = "2.5.0") {
    return "{\"quillora\": {\"macos\": {\"version\": \"" + version + "\", \"url\": \"" + url +
           "\", \"sha256\": \"" + sum + "\"}}}";
}

// A web server on a loopback address of its own; 127.0.0.2 stands for a host outside this machine.
class Site {
public:
    explicit Site(const std::string& address) : address_(address) {
        closeEachConnectionAfterOneAnswer(server_);
        port_ = server_.bind_to_any_port(address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Bounded wait until the accept loop runs, so stop() always reaches it.
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Site() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://" + address_ + ":" + std::to_string(port_); }
    httplib::Server& server() { return server_; }

private:
    std::string address_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::install(&queue);
        environment.set("HOME", (temp.path() / "home").string());
        // Installed version 2.4.1, which the manifests' default 2.5.0 exceeds. The bundle member
        // was built earlier with this path, before the file existed.
        writeFile(temp.path() / "Quillora.app/Contents/Info.plist", infoPlist("2.4.1", "0"));
    }
    // The session's worker posts the completion and only then returns: the queue it posts to
    // must stay until that worker is done with it.
    void TearDown() override {
        // An expectation rather than an assertion: after a timeout the queue is still uninstalled
        // below, before the fixture destroys it.
        EXPECT_TRUE(eventually([] { return UrlSession::shared().runningTasks() == 0; }));
        MainQueue::install(nullptr);
    }

    // Runs a check against `base` and returns what its completion received on the main queue.
    std::optional<UpdateInfo> check(const std::string& base) {
        environment.set("ORVIK_WEBSITE_BASE", base);
        std::atomic<int> calls = 0;
        std::optional<UpdateInfo> received;
        bool onMainQueue = false;
        std::thread::id testThread = std::this_thread::get_id();
        // The completion writes to locals of this function by reference, so it has to run before
        // check() returns. The counter is raised last, so that the result and the thread
        // comparison are in place once the wait sees it.
        Updater::check([&](std::optional<UpdateInfo> info) {
            received = info;
            onMainQueue = std::this_thread::get_id() == testThread;
            ++calls;
        });
        EXPECT_TRUE(queue.runUntil([&] { return calls > 0; }, 60));
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainQueue);
        return received;
    }

    // Declared first because the bundle's initializer reads its path; members are destroyed in
    // reverse, so the folder outlives the others.
    TemporaryFolder temp;
    ScopedEnvironment environment;
    ManualQueue queue;
    MainBundle bundle{temp.path() / "Quillora.app"};
};

TEST_F(UpdateCheck, AcceptsAManifestServedOverHttpFromLoopbackWithoutCache) {
    Site site("127.0.0.1");
    std::string cacheControl;
    site.server().Get("/updates/versions.json", [&](const httplib::Request& request, httplib::Response& response) {
        cacheControl = request.get_header_value("Cache-Control");
        response.set_content(manifestFor(site.base() + "/Quillora-2.5.0.zip"), "application/json");
    });
    // The base ends in a slash here and in none of the other tests; both forms must lead to a
    // single slash before versions.json.
    auto info = check(site.base() + "/updates/");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "2.5.0");
    EXPECT_EQ(info->url.string(), site.base() + "/Quillora-2.5.0.zip");
    EXPECT_EQ(cacheControl, "no-cache");
}

TEST_F(UpdateCheck, RefusesPlainHttpFromAnotherHostDirectlyOrAfterARedirect) {
    Site outside("127.0.0.2");
    std::atomic<int> served = 0;
    outside.server().Get("/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        ++served;
        response.set_content(manifestFor(gitHubPackage), "application/json");
    });
    // Declared after the outside server, whose address its handler reads, so it is stopped first.
    Site local("127.0.0.1");
    local.server().Get("/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(outside.base() + "/versions.json");
    });
    EXPECT_FALSE(check(outside.base()));
    EXPECT_FALSE(check(local.base()));
    // Both were refused for where the manifest came from, not for want of an answer.
    EXPECT_EQ(served, 2);
}

TEST_F(UpdateCheck, TrustsThePackageHostOnlyWhenTheManifestCameFromIt) {
    Site local("127.0.0.1");
    Site outside("127.0.0.2");
    std::string package = outside.base() + "/Quillora-2.5.0.zip";
    local.server().Get("/foreign/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifestFor(package), "application/json");
    });
    EXPECT_FALSE(check(local.base() + "/foreign"));

    // A redirect to "localhost" makes the final host trusted as well.
    int port = std::stoi(local.base().substr(local.base().rfind(':') + 1));
    std::string named = "http://localhost:" + std::to_string(port);
    local.server().Get("/moved/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(named + "/final/versions.json");
    });
    local.server().Get("/final/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifestFor(named + "/Quillora-2.5.0.zip"), "application/json");
    });
    auto info = check(local.base() + "/moved");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->url.string(), named + "/Quillora-2.5.0.zip");
}

TEST_F(UpdateCheck, AManifestOverOneMebibyteIsNone) {
    Site site("127.0.0.1");
    std::string fits = manifestFor(gitHubPackage);
    // Pads with spaces before the final brace, where JSON allows them, so the manifest stays valid
    // at exactly the limit. A 200-byte manifest gets the limit minus 200 spaces.
    fits.insert(fits.size() - 1, std::string(Updater::maxManifestBytes - fits.size(), ' '));
    ASSERT_EQ(fits.size(), Updater::maxManifestBytes);
    site.server().Get("/fits/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(fits, "application/json");
    });
    site.server().Get("/large/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        // One trailing space keeps the JSON valid and puts it a single byte over the limit, so
        // only the size can refuse it.
        response.set_content(fits + " ", "application/json");
    });
    // Without a length announced, the body itself is counted.
    site.server().Get("/chunked/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        // The offset is the number of bytes sent before this piece, so the body grows past three
        // times the limit unless the client hangs up first.
        response.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
            std::string piece(64 * 1024, ' ');
            if (offset == 0) piece = "{\"quillora\": 1, \"x\": \"" + piece;
            sink.write(piece.data(), piece.size());
            return offset < 3 * Updater::maxManifestBytes;
        });
    });
    EXPECT_TRUE(check(site.base() + "/fits"));
    EXPECT_FALSE(check(site.base() + "/large"));
    EXPECT_FALSE(check(site.base() + "/chunked"));
}

// An answer other than 200 is read only to a small bound and dropped, however long the server goes
// on: the check and the package download end at once, and memory stays flat.
TEST_F(UpdateCheck, EndlessErrorPagesAreCutOffAtABound) {
    Site site("127.0.0.1");
    std::atomic<std::uint64_t> sent = 0;
    // Stops by itself after 256 MiB, so that a client that reads without bound fails the test
    // instead of exhausting the machine.
    auto endless = [&](int status) {
        // The status is copied because the returned handler outlives this call.
        return [&sent, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_chunked_content_provider("text/html", [&sent](size_t offset, httplib::DataSink& sink) {
                std::string piece(256 * 1024, 'x');
                // The write fails once the client has closed the connection, which ends the
                // stream; only pieces that were written are counted.
                if (!sink.write(piece.data(), piece.size())) return false;
                sent += piece.size();
                return offset < (256u << 20);
            });
        };
    };
    site.server().Get("/missing/versions.json", endless(404));
    site.server().Get("/failing/versions.json", endless(500));
    site.server().Get("/package.zip", endless(404));

    // The peak resident size never falls, so the difference between two readings is the growth in
    // between. The server shares this process, so its own buffers count too.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const char* path : {"/missing", "/failing"}) {
        SCOPED_TRACE(path);
        sent = 0;
        EXPECT_FALSE(check(site.base() + path));
        // 16 MiB, or 64 pieces. The count is what the server wrote, including bytes in socket
        // buffers that the client never read, so it needs room above the client's own bound.
        EXPECT_LT(sent.load(), 16u << 20);
    }
    sent = 0;
    std::string failure;
    try {
        // A download that returned normally would leave the failure text empty.
        Updater::download(*Url::parse(site.base() + "/package.zip"), temp.path() / "package.zip");
    } catch (const UpdateError& error) {
        failure = error.errorDescription.value_or("");
    }
    EXPECT_EQ(failure, Texts::get("error.download"));
    EXPECT_LT(sent.load(), 16u << 20);
    EXPECT_FALSE(fs::exists(temp.path() / "package.zip"));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes more at the peak";
}

TEST_F(UpdateCheck, FailuresAreNone) {
    Site site("127.0.0.1");
    // The body is a valid manifest for a newer version, so only the status can turn it down.
    site.server().Get("/missing/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(manifestFor(gitHubPackage), "application/json");
    });
    site.server().Get("/same/versions.json", [&](const httplib::Request&, httplib::Response& response) {
        // Offers the installed version itself, which is not newer.
        response.set_content(manifestFor(gitHubPackage, "2.4.1"), "application/json");
    });
    EXPECT_FALSE(check(site.base() + "/missing"));
    EXPECT_FALSE(check(site.base() + "/same"));

    // Nothing listens on a port that was just freed.
    std::string closed;
    {
        Site gone("127.0.0.1");
        closed = gone.base();
    }
    EXPECT_FALSE(check(closed));
}

TEST_F(UpdateCheck, AnUnformableAddressAnswersAtOnceOnTheCallingThread) {
    // The bracket of the IPv6 address is never closed, so no URL can be formed from it.
    environment.set("ORVIK_WEBSITE_BASE", "http://[::1");
    int calls = 0;
    // Called directly, since the fixture's check() waits for the queue. A plain int is enough
    // because the completion runs before this call returns.
    Updater::check([&](std::optional<UpdateInfo> info) {
        EXPECT_FALSE(info);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(queue.runPending(), 0u);
}

} // namespace
} // namespace quillora::test::stage
