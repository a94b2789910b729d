#include "disk_policy.h"

#include <fcntl.h>
#include <sys/file.h>  // flock

#include <cerrno>

namespace tempiro {
namespace {

// A file replaced between our open and our lock is opened again, this often.
constexpr int kReopenAttempts = 10;

// The access mode a descriptor was opened with, or -1 when it is not open.
int AccessMode(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : (flags & O_ACCMODE);
}

}  // namespace

int OpenFile(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int LockExclusively(int fd, const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return 0;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result != 0 && errno == EWOULDBLOCK ? EWOULDBLOCK : 0;
}

bool StillNamed(const std::string& path, const struct stat& status) {
    struct stat named {};
    return stat(path.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
           named.st_ino == status.st_ino;
}

int OpenSource(const std::string& path, UniqueFd& fd, struct stat& status) {
    for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
        UniqueFd opened(OpenFile(path.c_str(), O_RDONLY));
        if (!opened) return errno;
        if (fstat(opened.get(), &status) != 0) return errno;
        if (S_ISDIR(status.st_mode)) return EISDIR;
        if (const int error = LockExclusively(opened.get(), status)) return error;
        if (S_ISREG(status.st_mode) && !StillNamed(path, status)) continue;  // replaced meanwhile
        fd = std::move(opened);
        return 0;
    }
    return EWOULDBLOCK;  // replaced again and again: another run keeps it busy
}

int CheckSourceDescriptor(int fd, struct stat& status) {
    const int mode = AccessMode(fd);
    if (mode < 0 || mode == O_WRONLY) return EBADF;
    if (fstat(fd, &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    return LockExclusively(fd, status);
}

int CheckDestDescriptor(int fd, struct stat& status) {
    const int mode = AccessMode(fd);
    if (mode < 0 || mode == O_RDONLY) return EBADF;
    if (fstat(fd, &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    return 0;
}

bool IsSameFile(const struct stat& source, const struct stat& dest, bool bothNamed) {
    if (source.st_dev != dest.st_dev || source.st_ino != dest.st_ino) return false;
    return bothNamed || S_ISREG(source.st_mode);
}

}  // namespace tempiro
