// bench_staging serve FILE URLPATH      serves FILE at URLPATH on 127.0.0.1, prints the port, runs until killed
// bench_staging stage URL SHA256 BUNDLE  stages the package with BUNDLE as the running copy, then times
//                                       the download alone and the in-memory hash; prints key=value lines
#include <httplib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/Bundle.h"
#include "platform/Sha256.h"
#include "update/StagingSteps.h"
#include "update/Updater.h"

using namespace quillora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int serve(const std::string& file, const std::string& path) {
    int fd = ::open(file.c_str(), O_RDONLY);
    struct stat status{};
    if (fd < 0 || ::fstat(fd, &status) != 0) return 1;
    size_t size = static_cast<size_t>(status.st_size);
    const char* bytes = static_cast<const char*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    if (bytes == MAP_FAILED) return 1;
    httplib::Server server;
    server.Get(path, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/zip",
                                      [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                          sink.write(bytes + offset, std::min<size_t>(length, 1 << 20));
                                          return true;
                                      });
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::cout << port << std::endl;
    server.listen_after_bind();
    return 0;
}

int stage(const std::string& url, const std::string& sha256, const std::string& bundle) {
    Bundle::setMainForTesting(bundle);
    UpdateInfo info{"9.0.0", *Url::parse(url), sha256};

    auto start = Clock::now();
    auto staged = Updater::stage(info);
    double stageSeconds = seconds(start);
    long stagePeak = peakRssKiB();

    start = Clock::now();
    std::string package = Updater::download(info.url);
    double downloadSeconds = seconds(start);

    start = Clock::now();
    std::string digest = Sha256::hexOf(package);
    double hashSeconds = seconds(start);
    if (digest != sha256) return 1;

    // What holding the package in memory costs here: one plain copy into fresh memory.
    start = Clock::now();
    std::string copy;
    copy.reserve(package.size());
    for (size_t offset = 0; offset < package.size(); offset += 1 << 20)
        copy.append(package, offset, std::min<size_t>(1 << 20, package.size() - offset));
    double copySeconds = seconds(start);

    double mib = static_cast<double>(package.size()) / (1024 * 1024);
    std::printf("staged=%s\n", staged.c_str());
    std::printf("package_mib=%.1f\n", mib);
    std::printf("stage_seconds=%.3f\n", stageSeconds);
    std::printf("stage_peak_rss_mib=%.1f\n", stagePeak / 1024.0);
    std::printf("download_mib_s=%.1f\n", mib / downloadSeconds);
    std::printf("hash_mib_s=%.1f\n", mib / hashSeconds);
    std::printf("memory_copy_mib_s=%.1f\n", mib / copySeconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (mode == "stage" && argc == 5) return stage(argv[2], argv[3], argv[4]);
    std::cerr << "usage: bench_staging serve FILE URLPATH | stage URL SHA256 BUNDLE\n";
    return 2;
}
