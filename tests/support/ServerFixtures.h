#pragma once
#include <httplib.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "platform/Url.h"

namespace quillora::test {

// Whether a connection to host:port succeeds.
bool someoneListens(const std::string& host, int port);
// A port of 127.0.0.1 that was free a moment ago: an address where no server answers.
int unusedPort();
// http://127.0.0.1:<port>/, the form of the local server's address.
Url loopbackAddress(int port);

// An HTTP server on a loopback address, run on its own thread, that records every request path.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Port 0 picks a free one.
    explicit LoopbackServer(Handler handler, std::string host = "127.0.0.1", int port = 8765);
    ~LoopbackServer();

    bool listening() const { return listening_; }
    int port() const { return port_; }
    int count(const std::string& path) const;
    std::vector<std::string> paths() const;
    void stop();

private:
    httplib::Server server_;
    std::thread thread_;
    bool listening_ = false;
    int port_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
};

// The processes running `executable` now (zombies left out).
std::vector<int> processesRunning(const std::filesystem::path& executable);

// A bundle whose "quillora-server" is a shell script that records its start, environment, standard
// output and SIGTERM into files of `records`, then waits to be ended.
struct ScriptServerBundle {
    explicit ScriptServerBundle(const std::filesystem::path& folder, bool withServer = true);
    // Ends the script and its child if they still run, or keeps them from starting.
    ~ScriptServerBundle();
    ScriptServerBundle(const ScriptServerBundle&) = delete;
    ScriptServerBundle& operator=(const ScriptServerBundle&) = delete;
    std::filesystem::path root;
    std::filesystem::path records;
    std::filesystem::path executable;

    bool started() const;
    std::string environment() const;
    std::string standardOutput() const;
    bool receivedTerm() const;
    std::optional<int> pid() const;
    // The processes of the script (the script and its waiting subshell) that run now.
    std::vector<int> running() const;
};

} // namespace quillora::test
