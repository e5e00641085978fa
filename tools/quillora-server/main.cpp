// Stand-in for the local practice server: the probes, the three pages and the demo pages on
// 127.0.0.1 only. Environment: QUILLORA_SERVER_PORT (default 8765), QUILLORA_SERVER_LOG (a file that
// gets one "METHOD /path" line per request). Served by libsoup, which every Debian release ships
// under one soname and the application loads anyway.
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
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

struct Server {
    std::string logFile;

    void record(const char* method, const std::string& path) const {
        if (logFile.empty()) return;
        std::ofstream out(logFile, std::ios::app);
        out << method << ' ' << path << '\n';
    }
};

// The path as the pages are named: without its percent escapes.
std::string decodedPath(const char* path) {
    std::unique_ptr<char, decltype(&g_free)> decoded(g_uri_unescape_string(path, nullptr), g_free);
    return decoded ? decoded.get() : path;
}

void handle(SoupServer*, SoupServerMessage* message, const char* rawPath, GHashTable*, gpointer data) {
    const auto* server = static_cast<const Server*>(data);
    const char* method = soup_server_message_get_method(message);
    std::string path = decodedPath(rawPath);
    server->record(method, path);
    auto reply = std::string_view(method) == "GET" || std::string_view(method) == "HEAD"
                     ? quillora::server::answer(path)
                     : quillora::server::Reply{404, "text/plain; charset=utf-8", "Not found\n"};
    soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
    soup_server_message_set_response(message, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    if (!reply.contentDisposition.empty())
        soup_message_headers_replace(headers, "Content-Disposition", reply.contentDisposition.c_str());
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    int port = portFromEnvironment();
    if (port < 0) {
        std::cerr << "quillora-server: QUILLORA_SERVER_PORT is not a port number\n";
        return 2;
    }
    const char* logFile = std::getenv("QUILLORA_SERVER_LOG");
    Server state{logFile ? logFile : ""};

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // SIGTERM and SIGINT end the loop from the loop itself, outside a signal handler.
    g_unix_signal_add(SIGTERM, quit, loop);
    g_unix_signal_add(SIGINT, quit, loop);

    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, handle, &state, nullptr);
    // The listening socket takes SO_REUSEADDR (GLib's choice): the port binds at once although an
    // earlier server's connections still wait out TIME_WAIT, and the bind is refused while anyone
    // listens on it.
    GError* error = nullptr;
    GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port));
    gboolean listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    if (!listening) {
        std::cerr << "quillora-server: cannot listen on 127.0.0.1:" << port << ": " << error->message << "\n";
        g_error_free(error);
        return 1;
    }
    g_main_loop_run(loop);
    // Open keep-alive connections, which a browser may hold forever, end with the process.
    std::_Exit(0);
}
