// Stand-in for the local practice server: the probes, the three pages and the demo pages on
// 127.0.0.1 only. Environment: QUILLORA_SERVER_PORT (default 8765), QUILLORA_SERVER_LOG (a file that
// gets one "METHOD /path" line per request).
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include "Routes.h"

namespace {

int portFromEnvironment() {
    const char* value = std::getenv("QUILLORA_SERVER_PORT");
    if (!value || !*value) return 8765;
    char* end = nullptr;
    long port = std::strtol(value, &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) return -1;
    return static_cast<int>(port);
}

// SO_REUSEADDR alone: the port binds at once although an earlier server's connections still wait
// out TIME_WAIT, and the bind is still refused while anyone listens on it. (The library's default,
// SO_REUSEPORT, does the opposite of both: it shares a listening port silently and cannot take over
// from a server that used SO_REUSEADDR.)
void reuseAddress(int fd) {
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

class RequestLog {
public:
    explicit RequestLog(const char* file) : file_(file && *file ? file : "") {}
    void record(const std::string& method, const std::string& path) {
        if (file_.empty()) return;
        std::lock_guard lock(mutex_);
        std::ofstream out(file_, std::ios::app);
        out << method << ' ' << path << '\n';
    }

private:
    std::string file_;
    std::mutex mutex_;
};

} // namespace

int main() {
    int port = portFromEnvironment();
    if (port < 0) {
        std::cerr << "quillora-server: QUILLORA_SERVER_PORT is not a port number\n";
        return 2;
    }

    // SIGTERM and SIGINT are taken by one thread with sigwait, so stopping runs outside a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::Server server;
    RequestLog log(std::getenv("QUILLORA_SERVER_LOG"));
    server.set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response&) {
        log.record(request.method, request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
        auto reply = quillora::server::answer(request.path);
        response.status = reply.status;
        response.set_content(reply.body, reply.contentType.c_str());
        response.set_header("Cache-Control", "no-store");
        if (!reply.contentDisposition.empty()) response.set_header("Content-Disposition", reply.contentDisposition);
    });

    server.set_socket_options(reuseAddress);
    if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "quillora-server: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }

    std::thread([&server, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        // A signal that arrives before the listening loop runs must still stop it.
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stop();
        // Stopping waits for open keep-alive connections, which a browser may hold forever: give the
        // requests in progress a moment, then leave.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::_Exit(0);
    }).detach();

    server.listen_after_bind();
    return 0;
}
