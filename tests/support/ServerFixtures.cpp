#include "support/ServerFixtures.h"
#include "support/FileHelpers.h"
#include <signal.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillora::test {

namespace fs = std::filesystem;

bool someoneListens(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

LoopbackServer::LoopbackServer(Handler handler, std::string host, int port) : port_(port) {
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        paths_.push_back(request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_.Get(".*", std::move(handler));
    // As the stand-in server binds: SO_REUSEADDR takes the port over from an earlier server's
    // TIME_WAIT connections; the library's SO_REUSEPORT could not, and would share a port that
    // someone already serves.
    server_.set_socket_options([](int fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        port_ = server_.bind_to_any_port(host.c_str());
        listening_ = port_ > 0;
    } else {
        listening_ = !someoneListens(host, port) && server_.bind_to_port(host.c_str(), port);
    }
    if (listening_) thread_ = std::thread([this] { server_.listen_after_bind(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
    if (!thread_.joinable()) return;
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server_.stop();
    thread_.join();
}

int LoopbackServer::count(const std::string& path) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& p : paths_) n += p == path;
    return n;
}

std::vector<std::string> LoopbackServer::paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

ScriptServerBundle::ScriptServerBundle(const fs::path& folder, bool withServer)
    : root(folder / "Quillora.app"), records(folder / "records"), executable(root / "Contents/Resources/quillora-server") {
    fs::create_directories(root / "Contents/Resources");
    fs::create_directories(records);
    if (!withServer) return;
    std::ofstream script(executable);
    script << "#!/bin/sh\n"
           << "R='" << records.string() << "'\n"
           << "env > \"$R/env\"\n"
           << "out=$(readlink /proc/$$/fd/1)\n"
           << "echo \"$out\" > \"$R/stdout\"\n"
           // The child the script waits on ends by itself once the script is gone, also when the
           // script was killed outright and its TERM handler never ran.
           << "( while kill -0 $$ 2>/dev/null; do sleep 1; done ) &\n"
           << "child=$!\n"
           << "trap 'echo TERM >> \"$R/signals\"; kill $child; exit 0' TERM\n"
           // Renamed into place: the test takes the file's presence as the start and reads it at once.
           << "echo $$ > \"$R/pid.new\" && mv \"$R/pid.new\" \"$R/pid\"\n"
           << "wait $child\n";
    script.close();
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A test that ends without stopping the server (a failed assertion, a case that never quits) must
// not leave the script or its sleep behind: every process a test starts ends with the test. The
// script's own TERM handler ends the sleep; the command line is checked first, so a process id
// that has been reused since is never signalled.
ScriptServerBundle::~ScriptServerBundle() {
    std::optional<int> script = pid();
    if (!script || *script <= 0) return;
    std::string commandLine = readFile(std::filesystem::path("/proc") / std::to_string(*script) / "cmdline");
    if (commandLine.find(executable.string()) == std::string::npos) return;
    ::kill(*script, SIGTERM);
}

bool ScriptServerBundle::started() const { return fs::exists(records / "pid"); }
std::string ScriptServerBundle::environment() const { return readFile(records / "env"); }
std::string ScriptServerBundle::standardOutput() const { return readFile(records / "stdout"); }
bool ScriptServerBundle::receivedTerm() const { return readFile(records / "signals").find("TERM") != std::string::npos; }

std::optional<int> ScriptServerBundle::pid() const {
    auto text = readFile(records / "pid");
    if (text.empty()) return std::nullopt;
    return std::atoi(text.c_str());
}

} // namespace quillora::test
