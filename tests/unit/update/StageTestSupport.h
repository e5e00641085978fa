#pragma once
// Temporary folders, bundles, keys and signed release packages made with the real tools.
#include <gtest/gtest.h>
#include <httplib.h>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include "platform/Bundle.h"
#include "platform/Task.h"
#include "support/FileHelpers.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/HttpTestServers.h"

namespace quillora::test::stage {

namespace fs = std::filesystem;

// The running bundle for one test; the real one afterwards.
class MainBundle {
public:
    explicit MainBundle(const fs::path& app) { Bundle::setMainForTesting(app); }
    // Clears the override rather than bringing back an earlier one, so two of these must not
    // overlap.
    ~MainBundle() { Bundle::setMainForTesting(std::nullopt); }
};

// Serves packages and misbehaving answers on 127.0.0.1.
class PackageServer {
public:
    PackageServer() {
        closeEachConnectionAfterOneAnswer(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PackageServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void serve(const std::string& path, const fs::path& file) {
        server_.Get(path, [file](const httplib::Request&, httplib::Response& response) {
            response.set_content(readFile(file), "application/zip");
        });
    }
    httplib::Server& server() { return server_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Taken from the build tree, so the tools must be built before the tests run.
inline fs::path codesignTool() { return fs::path(QUILLORA_BINARY_DIR) / "tools/bin/quillora-codesign"; }
inline fs::path releaseTool() { return fs::path(QUILLORA_BINARY_DIR) / "tools/bin/quillora-release"; }

inline Task::Result run(const fs::path& tool, const std::vector<std::string>& arguments) {
    return Task::run(tool, arguments);
}

// An Ed25519 private key in PEM, as the vendor keeps it.
inline fs::path makeKey(const fs::path& folder, const std::string& name) {
    fs::path key = folder / (name + ".pem");
    auto result = run("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", key.string()});
    if (result.status != 0) throw std::runtime_error("openssl genpkey failed: " + result.output);
    return key;
}

inline std::string infoPlist(const std::string& version, const std::string& build,
                             const std::optional<std::string>& websiteBase = std::nullopt) {
    // The values go in unescaped, so they must not hold characters that XML reserves.
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>de.orvik.quillora</string>"
        "<key>CFBundleShortVersionString</key><string>" + version + "</string>"
        "<key>CFBundleVersion</key><string>" + build + "</string>";
    if (websiteBase) text += "<key>OrvikWebsiteBase</key><string>" + *websiteBase + "</string>";
    return text + "</dict></plist>\n";
}

// A small complete bundle; with `withSigningTool` it carries the real signing tool, as a built bundle does.
inline void makeBundle(const fs::path& app, const std::string& version, const std::string& build = "0",
                       bool withSigningTool = true) {
    writeFile(app / "Contents/Info.plist", infoPlist(version, build));
    writeFile(app / "Contents/MacOS/Quillora", "#!/bin/sh\necho " + version + "\n", 0755);
    writeFile(app / "Contents/Resources/quillora-server", "#!/bin/sh\n", 0755);
    writeFile(app / "Contents/Resources/MenuIcon.svg", "<svg/>\n");
    // Neither this nor copy_file below replaces an existing entry, so `app` has to be a new
    // folder; the writes above have made Resources by now.
    fs::create_symlink("../MacOS/Quillora", app / "Contents/Resources/launcher");
    if (withSigningTool) {
        fs::copy_file(codesignTool(), app / "Contents/Resources/quillora-codesign");
        fs::permissions(app / "Contents/Resources/quillora-codesign", fs::perms(0755));
    }
}

// Works in place and leaves its result in Contents/_CodeSignature.
inline void sign(const fs::path& app, const fs::path& key) {
    auto result = run(codesignTool(), {"--sign", "--key", key.string(), app.string()});
    if (result.status != 0) throw std::runtime_error("signing failed: " + result.output);
}

// A package holding a harmless Info.plist first and then `name`, however unsafe, as written.
inline void makeZipWithMember(const fs::path& zip, const std::string& name) {
    // The name is passed as an argument and not set into the script, so it needs no quoting.
    auto made = run("/usr/bin/python3", {"-c",
                                        "import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                        "z.writestr('Quillora.app/Contents/Info.plist', 'x')\n"
                                        "z.writestr(zipfile.ZipInfo(sys.argv[2]), 'evil')\n"
                                        "z.close()\n",
                                        zip.string(), name});
    if (made.status != 0) throw std::runtime_error("making the package failed: " + made.output);
}

struct Release {
    fs::path zip;
    std::string sha256;
    std::string manifest;
};

// A package made by the release tool from `bundle`, as version `version`+`build`.
inline Release makeRelease(const fs::path& bundle, const fs::path& key, const std::string& url,
                           const fs::path& out, const std::string& version, const std::string& build = "0") {
    auto result = run(releaseTool(), {"--bundle", bundle.string(), "--key", key.string(), "--url", url, "--out",
                                      out.string(), "--version", version, "--build", build, "--no-deb"});
    if (result.status != 0) throw std::runtime_error("quillora-release failed: " + result.output);
    std::istringstream lines(result.output);
    Release release;
    std::string zip;
    // The tool prints the path of the zip first and its digest second; later lines are ignored.
    std::getline(lines, zip);
    std::getline(lines, release.sha256);
    release.zip = zip;
    release.manifest = readFile(out / "versions.json");
    return release;
}

} // namespace quillora::test::stage
