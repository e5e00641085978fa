// bench_http URL   two GETs of URL through the application's session, as its first update check
//                  does; prints key=value lines: the libraries and PSS the first request added, and
//                  the wall time of each request. run.sh runs it several times and prints medians.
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_http URL\n");
        return 2;
    }
    auto url = Url::parse(argv[1]);
    if (!url) return 2;
    UrlRequest request{.url = *url};
    request.timeout = 10;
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
