#include "support/ServerFixtures.h"
#include "support/HttpTestServers.h"
#include "support/FileHelpers.h"
#include <signal.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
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

int unusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

Url loopbackAddress(int port) { return *Url::parse("http://127.0.0.1:" + std::to_string(port) + "/"); }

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
    closeEachConnectionAfterOneAnswer(server_);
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
           // A start that comes after the end of the test does nothing.
           << "[ -e \"$R/ended\" ] && exit 0\n"
           << "env > \"$R/env\"\n"
           << "out=$(readlink /proc/$$/fd/1)\n"
           << "echo \"$out\" > \"$R/stdout\"\n"
           // The child the script waits on ends by itself once the script is gone or the test has
           // ended, also when the script was killed outright and its TERM handler never ran.
           << "( while kill -0 $$ 2>/dev/null && [ ! -e \"$R/ended\" ]; do sleep 1; done ) &\n"
           << "child=$!\n"
           << "trap 'echo TERM >> \"$R/signals\"; kill $child; exit 0' TERM\n"
           // Renamed into place: the test takes the file's presence as the start and reads it at once.
           << "echo $$ > \"$R/pid.new\" && mv \"$R/pid.new\" \"$R/pid\"\n"
           << "wait $child\n";
    script.close();
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<int> processesRunning(const std::filesystem::path& executable) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The script and its subshell both run "/bin/sh <executable>"; a process id that has been
        // reused since never carries this test's own path.
        std::string commandLine = readFile(entry.path() / "cmdline");
        std::string state = readFile(entry.path() / "stat");
        bool zombie = state.find(") Z") != std::string::npos;
        if (!zombie && commandLine.find(executable.string()) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<int> ScriptServerBundle::running() const { return processesRunning(executable); }

// Every process a test starts ends with the test, also one that a failed assertion or a case that
// never quits leaves behind, and one whose start was still under way: the marker stops a script
// that starts from now on, and every one already running is ended, whether or not it has recorded
// its id yet.
ScriptServerBundle::~ScriptServerBundle() {
    if (!fs::exists(executable)) return;
    std::ofstream(records / "ended") << "ended\n";
    // A subshell forked while the script was being ended is caught by the next round.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto pids = running(); !pids.empty() && std::chrono::steady_clock::now() < end; pids = running()) {
        for (int pid : pids) ::kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
