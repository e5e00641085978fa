#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <nlohmann/json.hpp>
#include "support/Eventually.h"
#include "support/FileHelpers.h"
#include "support/ServerFixtures.h"
#include "support/TemporaryFolder.h"
#include "platform/Task.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

const fs::path executable = fs::path(QUILLORA_BUNDLE_DIR) / "Contents/Resources/quillora-server";
const fs::path pagesFolder = fs::path(QUILLORA_SOURCE_DIR) / "tools/quillora-server/pages";


class StandInServer : public ::testing::Test {
protected:
    // Any response counts as up here, whatever its status: a Result compares unequal to nullptr as
    // soon as a response has arrived. A failed assertion in SetUp makes GoogleTest skip the test
    // body, so no test runs against a missing server.
    void SetUp() override {
        ASSERT_TRUE(fs::exists(executable)) << executable << " is missing: build the quillora-server target";
        port = test::unusedPort();
        server = launch(port);
        ASSERT_TRUE(test::eventually([&] { return client().Get("/v1/onboarding") != nullptr; }))
            << "the stand-in server did not come up";
    }

    void TearDown() override {
        // Some tests have already stopped the server, so only a running one is terminated. Waiting
        // for its exit ends its writes to the log before the temporary folder is removed.
        if (server && server->isRunning()) {
            server->terminate();
            server->waitUntilExit();
        }
    }

    std::shared_ptr<Task> launch(int onPort) {
        TaskOptions options;
        options.executable = executable;
        auto environment = withVariable(currentEnvironment(), "QUILLORA_SERVER_PORT", std::to_string(onPort));
        // The log lies in this test's own folder, so it holds no lines from other tests. A second
        // server launched by the same test gets the same log path.
        options.environment = withVariable(environment, "QUILLORA_SERVER_LOG", (folder.path() / "requests.log").string());
        return Task::launch(options);
    }

    httplib::Client client(const std::string& host = "127.0.0.1") {
        httplib::Client c(host, port);
        c.set_connection_timeout(2);
        return c;
    }

    test::TemporaryFolder folder;
    int port = 0;
    std::shared_ptr<Task> server;
};

struct Route {
    const char* path;
    int status;
    const char* contentType;
    const char* bodyHolds;
};

TEST_F(StandInServer, AnswersTheProbesAndPages) {
    const Route routes[] = {
        {"/v1/onboarding", 200, "application/json", ""},
        {"/v1/workstation", 200, "application/json", "\"lanWorkstationsEnabled\""},
        {"/", 200, "text/html; charset=utf-8", "<title>"},
        {"/anzeige", 200, "text/html; charset=utf-8", "<title>Patientenanzeige</title>"},
        {"/test-call", 200, "text/html; charset=utf-8", "getUserMedia"},
        {"/index.html", 200, "text/html; charset=utf-8", "/windows.html"},
        {"/no-such-page", 404, "text/plain; charset=utf-8", ""},
        {"/v1/no-such-probe", 404, "text/plain; charset=utf-8", ""},
        // Dot segments are resolved as RFC 3986 says before the route is chosen: no way out of the pages.
        {"/../index.html", 200, "text/html; charset=utf-8", "/windows.html"},
        {"/attachment/../index.html", 200, "text/html; charset=utf-8", "/windows.html"},
    };
    auto c = client();
    for (const auto& route : routes) {
        SCOPED_TRACE(route.path);
        auto answer = c.Get(route.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, route.status);
        EXPECT_EQ(answer->get_header_value("Content-Type"), route.contentType);
        EXPECT_NE(answer->body.find(route.bodyHolds), std::string::npos);
    }
}

TEST_F(StandInServer, StartPageLinksEveryAreaPage) {
    auto start = client().Get("/");
    ASSERT_TRUE(start);
    for (const char* area : {"/windows.html", "/web.html", "/update.html", "/handoff.html"}) {
        SCOPED_TRACE(area);
        EXPECT_NE(start->body.find(std::string("href=\"") + area + "\""), std::string::npos);
        auto page = client().Get(area);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
}

TEST_F(StandInServer, ServesEveryFileOfThePagesFolderByteForByte) {
    // Counted so that an empty pages folder fails the test instead of passing with no comparison
    // made.
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(pagesFolder)) {
        if (!entry.is_regular_file()) continue;
        auto name = entry.path().filename().string();
        SCOPED_TRACE(name);
        auto answer = client().Get("/" + name);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, test::readFile(entry.path()));
        ++pages;
    }
    EXPECT_GT(pages, 0);
}

TEST_F(StandInServer, AttachmentPathServesThePageToBeSaved) {
    auto c = client();
    auto saved = c.Get("/attachment/beispiel.pdf");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200);
    EXPECT_EQ(saved->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(saved->get_header_value("Content-Disposition"), "Attachment; filename=\"beispiel.pdf\"");
    EXPECT_EQ(saved->body, test::readFile(pagesFolder / "beispiel.pdf"));

    auto shown = c.Get("/beispiel.pdf");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->has_header("Content-Disposition"));
    for (const char* refused : {"/attachment/missing.pdf", "/attachment/", "/attachment/a/index.html"}) {
        auto answer = c.Get(refused);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404) << refused;
    }
}

TEST_F(StandInServer, ManifestOffersNothingNewerThanAnyBuild) {
    auto answer = client().Get("/versions.json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    auto manifest = nlohmann::json::parse(answer->body);
    // On a non-const json, operator[] yields null for a missing key, so a changed structure fails
    // this comparison rather than crashing.
    EXPECT_EQ(manifest["quillora"]["macos"]["version"], "0.0.1");
    EXPECT_TRUE(manifest["quillora"]["macos"]["url"].is_string());
    // A SHA-256 digest has 32 bytes, written as 64 hex digits; only the length is checked.
    EXPECT_EQ(manifest["quillora"]["macos"]["sha256"].get<std::string>().size(), 64u);
}

TEST_F(StandInServer, ListensOnlyOn127001) {
    // 127.0.0.2 reaches this machine too: a server bound to every address would answer there.
    auto elsewhere = client("127.0.0.2").Get("/v1/onboarding");
    EXPECT_FALSE(elsewhere);
}

TEST_F(StandInServer, LogsOneLinePerRequest) {
    auto c = client();
    c.Get("/anzeige");
    c.Get("/v1/workstation?probe=1");
    auto log = test::readFile(folder.path() / "requests.log");
    // The start-up poll asked for the onboarding probe at least once before.
    auto tail = log.substr(log.rfind("GET /v1/onboarding\n") + std::string("GET /v1/onboarding\n").size());
    // The path is logged without its query, so ?probe=1 does not appear. Comparing the whole tail
    // also shows that each request wrote exactly one line, in order.
    EXPECT_EQ(tail, "GET /anzeige\nGET /v1/workstation\n");
}

TEST_F(StandInServer, StopsCleanlyOnSigtermAndFreesThePort) {
    server->terminate();
    int status = server->waitUntilExit();
    // A process killed by the signal itself would make WIFEXITED false, so the server has to
    // handle SIGTERM and exit with 0.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    test::LoopbackServer reuse([](const auto&, auto& response) { response.set_content("ok", "text/plain"); },
                               "127.0.0.1", port);
    EXPECT_TRUE(reuse.listening());
}

TEST_F(StandInServer, RefusesToStartOnATakenPort) {
    auto second = launch(port);
    bool exited = test::eventually([&] { return !second->isRunning(); }, 10);
    // TearDown knows only the first server, so a second one that keeps running is stopped here,
    // before the assertion leaves the test.
    if (!exited) second->terminate();
    ASSERT_TRUE(exited) << "a second server shares the port";
    int status = second->waitUntilExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // The first one still serves.
    EXPECT_TRUE(client().Get("/v1/onboarding"));
}

// Another program served the port with SO_REUSEADDR and exited, leaving its closed connections in
// TIME_WAIT: the stand-in server binds right away. While that program still listened, it refused.
TEST_F(StandInServer, StartsRightAfterAnotherServerOnThePortExited) {
    server->terminate();
    server->waitUntilExit();

    TaskOptions python;
    python.executable = "/usr/bin/python3";
    python.arguments = {"-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.path().string(),
                        std::to_string(port)};
    auto other = Task::launch(python);
    ASSERT_TRUE(test::eventually([&] { return client().Get("/") != nullptr; })) << "the Python server did not come up";
    // Python answers HTTP/1.0 and closes first: its side of each connection waits in TIME_WAIT.
    for (int request = 0; request < 3; ++request) ASSERT_TRUE(client().Get("/"));

    auto refused = launch(port);
    ASSERT_TRUE(test::eventually([&] { return !refused->isRunning(); }, 10)) << "shares the port with a listener";
    EXPECT_NE(WEXITSTATUS(refused->waitUntilExit()), 0);

    other->terminate();
    other->waitUntilExit();
    // Stored in the fixture's member, so that TearDown deals with the new process.
    server = launch(port);
    ASSERT_TRUE(test::eventually([&] { return client().Get("/v1/onboarding") != nullptr; }))
        << "the stand-in server did not bind after the other server";
    EXPECT_TRUE(server->isRunning());
}

} // namespace
} // namespace quillora
