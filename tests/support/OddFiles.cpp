/*
 * Builds a table of named makers, each of which puts one awkward thing at a path, plus a snapshot
 * text for comparing a path before and after. A maker throws when the system refuses, so a test
 * does not go on without its odd file.
 */
#include "support/OddFiles.h"
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <fcntl.h>

namespace quillora::test {

namespace {

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void makeFifo(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0644) != 0) fail("mkfifo");
}

void makeLinkToDevice(const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }

// A socket's path must be short; it is made in a short folder and moved into place.
void makeSocket(const std::filesystem::path& path) {
    char folder[] = "/tmp/odd-XXXXXX";
    if (!mkdtemp(folder)) fail("mkdtemp");
    std::string place = std::string(folder) + "/s";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so sun_path stays terminated.
    std::strncpy(address.sun_path, place.c_str(), sizeof address.sun_path - 1);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (!bound) fail("bind");
    // Closing the descriptor left the socket's file behind with nobody serving it. A rename cannot
    // cross file systems, so the path must be on the same one as /tmp.
    std::filesystem::rename(place, path);
    rmdir(folder);
}

void makeHugeFile(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("open");
    // The cast comes before the shift because 64 << 30 overflows an int. The result is 64 GiB,
    // reached without writing any data.
    bool sized = ftruncate(fd, off_t(64) << 30) == 0;
    close(fd);
    if (!sized) fail("ftruncate");
}

// No reading for anyone but root, who is refused nothing.
void makeUnreadable(const std::filesystem::path& path) {
    // The mode counts only when this call creates the file; one already there keeps its
    // permissions.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0000);
    if (fd < 0) fail("open");
    close(fd);
}

} // namespace

const std::vector<OddFile>& oddFiles() {
    static const std::vector<OddFile> files{
        {"Fifo", makeFifo},
        {"LinkToDevZero", makeLinkToDevice},
        {"Socket", makeSocket},
        {"HugeSparseFile", makeHugeFile},
        {"Unreadable", makeUnreadable},
    };
    return files;
}

std::string describe(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a link itself, so a link to /dev/zero is not reported as the device.
    if (lstat(path.c_str(), &info) != 0) return "nothing";
    std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                       std::to_string(info.st_size);
    if (S_ISLNK(info.st_mode)) text += " -> " + std::filesystem::read_symlink(path).string();
    return text;
}

} // namespace quillora::test
