// bench_http URL          two GETs of URL through the application's session, as its first update
//                         check does; prints key=value lines: the libraries and PSS the first
//                         request added, and the wall time of each request.
// bench_http URL FILE     one download of URL to FILE, as a package's; prints its MiB per second.
// run.sh runs it several times and prints medians.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include "platform/UrlSession.h"

using namespace quillora;
using Clock = std::chrono::steady_clock;

namespace {

std::set<std::string> mappedLibraries() {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) found.insert(line.substr(slash));
    }
    return found;
}

// Proportional set size in KiB.
long pssKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.starts_with("Pss:")) return std::stol(line.substr(4));
    return -1;
}

double milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_http URL [FILE]\n");
        return 2;
    }
    auto url = Url::parse(argv[1]);
    if (!url) return 2;
    UrlRequest request{.url = *url};
    request.timeout = 10;
    if (argc == 3) {
        request.timeoutKind = UrlRequest::Timeout::Idle;
        request.maxBodyBytes = std::uint64_t(4) << 30;
        auto start = Clock::now();
        UrlResult result = UrlSession::shared().download(request, UrlDownload{.file = argv[2]});
        double ms = milliseconds(start);
        if (result.error) {
            std::fprintf(stderr, "download failed: %s\n", result.error->c_str());
            return 1;
        }
        std::printf("download_mib_s=%.0f\n", static_cast<double>(result.receivedBytes) / (1 << 20) / (ms / 1000));
        return 0;
    }
    auto libraries = mappedLibraries();
    long pss = pssKiB();
    auto start = Clock::now();
    UrlResult first = UrlSession::shared().send(request);
    double firstMs = milliseconds(start);
    if (!first.data) {
        std::fprintf(stderr, "request failed: %s\n", first.error.value_or("").c_str());
        return 1;
    }
    auto after = mappedLibraries();
    long pssAfter = pssKiB();
    start = Clock::now();
    UrlResult second = UrlSession::shared().send(request);
    double secondMs = milliseconds(start);
    if (!second.data) return 1;
    std::printf("libraries_added=%zu\n", after.size() - libraries.size());
    std::printf("pss_added_kib=%ld\n", pssAfter - pss);
    std::printf("first_ms=%.2f\n", firstMs);
    std::printf("second_ms=%.2f\n", secondMs);
    return 0;
}
