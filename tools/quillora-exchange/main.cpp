// quillora-exchange FIRST SECOND: the two paths change places in one step, so that whatever cuts
// an update short, each name still holds a whole tree. Exit status 0 when exchanged; 2 for a wrong
// call; 3 when the file system cannot exchange; 1 for any other failure. Nothing changes unless 0.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillora-exchange FIRST SECOND\n");
        return 2;
    }
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) == 0) return 0;
    int error = errno;
    std::fprintf(stderr, "quillora-exchange: %s\n", std::strerror(error));
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 3 : 1;
}
