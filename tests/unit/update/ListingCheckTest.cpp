#include <gtest/gtest.h>
#include <httplib.h>
#include <chrono>
#include <thread>
#include "StageTestSupport.h"
#include "platform/Sha256.h"
#include "texts/Texts.h"
#include "update/UpdateError.h"
#include "update/Updater.h"
#include "support/HttpTestServers.h"

namespace quillora::test::stage {
namespace {

// The listing is checked before anything is unpacked. The extractor refuses the same names, but
// only when it reaches them: what came before in the archive would already be on disk.
TEST(ListingCheck, AnUnsafeNameLeavesNothingUnpacked) {
    TemporaryFolder temp;
    ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (temp.path() / "cache").string());
    environment.set("HOME", (temp.path() / "home").string());
    // A signed running copy, or staging would end before the download.
    const fs::path running = temp.path() / "running/Quillora.app";
    makeBundle(running, "2.4.1");
    sign(running, makeKey(temp.path(), "vendor"));
    MainBundle mainBundle{running};

    for (const std::string name : {"../evil", "/tmp/evil", "Quillora.app/Contents/../../evil"}) {
        SCOPED_TRACE(name);
        fs::path zip = temp.path() / "package.zip";
        makeZipWithMember(zip, name);
        const std::string package = readFile(zip);

        httplib::Server server;
        server.Get("/package.zip", [&package](const httplib::Request&, httplib::Response& response) {
            response.set_content(package, "application/zip");
        });
        closeEachConnectionAfterOneAnswer(server);
        int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

        UpdateInfo info{"2.5.0", *Url::parse("http://127.0.0.1:" + std::to_string(port) + "/package.zip"),
                        Sha256::hexOf(package)};
        std::string failure = "(no error)";
        try {
            Updater::stage(info);
        } catch (const UpdateError& error) {
            failure = error.errorDescription.value_or("");
        }
        server.stop();
        serving.join();

        EXPECT_EQ(failure, Texts::get("error.unsafePath", {name}));
        fs::path version = temp.path() / "cache/de.orvik.quillora/update/2.5.0";
        ASSERT_TRUE(fs::is_directory(version));
        EXPECT_TRUE(fs::is_empty(version));
    }
}

} // namespace
} // namespace quillora::test::stage
