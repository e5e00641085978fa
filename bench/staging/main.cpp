// bench_staging serve FILE URLPATH           serves FILE at URLPATH on 127.0.0.1, prints the port, runs until killed
// bench_staging stage URL SHA256 BUNDLE      one whole staging with BUNDLE as the running copy; prints
//                                            seconds, the idle RSS before it and the peak RSS of this process
// bench_staging steps URL SHA256 BUNDLE DIR  each step of staging on its own, with its files in DIR:
//                                            download to a file, SHA-256 of that file, unpacking, signature
// bench_staging peak COMMAND [ARGUMENT...]   runs COMMAND and prints its peak RSS (whatever its exit status)
// Figures are key=value lines; run.sh takes several samples and prints medians.
#include <httplib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "platform/UrlSession.h"
#include "platform/ZipExtractor.h"
#include "update/StagingSteps.h"
#include "update/Updater.h"

using namespace quillora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A line of /proc/self/status in KiB (VmRSS now, VmHWM the peak so far).
long statusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
    return -1;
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
    long idle = statusKiB("VmRSS");

    auto start = Clock::now();
    double downloadSeconds = 0;
    // The last piece's arrival ends the download (and the hash taken on the way) inside staging.
    auto staged = Updater::stage(info, [&](std::uint64_t, std::optional<std::uint64_t>) { downloadSeconds = seconds(start); });
    double stageSeconds = seconds(start);

    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("staged=%s\n", staged.c_str());
    std::printf("stage_seconds=%.3f\n", stageSeconds);
    std::printf("stage_download_seconds=%.3f\n", downloadSeconds);
    std::printf("stage_rest_seconds=%.3f\n", stageSeconds - downloadSeconds);
    std::printf("idle_rss_mib=%.1f\n", idle / 1024.0);
    std::printf("peak_rss_mib=%.1f\n", statusKiB("VmHWM") / 1024.0);
    std::printf("child_peak_rss_mib=%.1f\n", children.ru_maxrss / 1024.0);
    return 0;
}

int steps(const std::string& url, const std::string& sha256, const std::string& bundle, const std::string& dir) {
    Bundle::setMainForTesting(bundle);
    const std::filesystem::path work = dir;
    const std::filesystem::path zip = work / "package.zip";
    const std::filesystem::path folder = work / "unpacked";

    // The download alone, to a file as staging does it, without the hash it computes on the way.
    UrlRequest request{.url = *Url::parse(url), .timeout = 120, .timeoutKind = UrlRequest::Timeout::Idle,
                       .maxBodyBytes = Updater::maxPackageBytes};
    auto start = Clock::now();
    UrlResult result = UrlSession::shared().download(request, UrlDownload{.file = zip});
    double downloadSeconds = seconds(start);
    if (result.error) {
        std::cerr << *result.error << "\n";
        return 1;
    }

    // The hash from the file, on the footing of sha256sum.
    start = Clock::now();
    Sha256 digest;
    {
        std::ifstream in(zip, std::ios::binary);
        std::string buffer(1 << 20, '\0');
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            digest.update(std::string_view(buffer.data(), static_cast<size_t>(in.gcount())));
    }
    double hashSeconds = seconds(start);
    if (digest.hex() != sha256) return 1;

    files::createFolders(folder);
    start = Clock::now();
    ZipExtractor::extract(zip, folder);
    double unpackSeconds = seconds(start);

    start = Clock::now();
    Updater::verifySignature(folder / "Quillora.app");
    double signatureSeconds = seconds(start);

    std::printf("download_seconds=%.3f\n", downloadSeconds);
    std::printf("hash_seconds=%.3f\n", hashSeconds);
    std::printf("unpack_seconds=%.3f\n", unpackSeconds);
    std::printf("signature_seconds=%.3f\n", signatureSeconds);
    return 0;
}

int peak(char** command) {
    pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return 1;
    std::printf("peak_rss_mib=%.1f\n", usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
        if (mode == "stage" && argc == 5) return stage(argv[2], argv[3], argv[4]);
        if (mode == "steps" && argc == 6) return steps(argv[2], argv[3], argv[4], argv[5]);
        if (mode == "peak" && argc >= 3) return peak(argv + 2);
    } catch (const std::exception& failure) {
        std::cerr << "bench_staging: " << failure.what() << "\n";
        return 1;
    }
    std::cerr << "usage: bench_staging serve FILE URLPATH | stage URL SHA256 BUNDLE | steps URL SHA256 BUNDLE DIR | "
                 "peak COMMAND [ARGUMENT...]\n";
    return 2;
}
