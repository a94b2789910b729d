/*
 * Opening, locking and comparing the files of a run, all on top of a handful of system calls.
 * OpenSource chains OpenFile, fstat, LockExclusively and StillNamed, and starts over when the name
 * moved to another file between the open and the lock. StatusOf turns one statx answer into a
 * struct stat plus the attribute bits, falling back to fstat where statx is missing.
 * DescriptorNamed maps the /dev and /proc descriptor names to numbers. IsSameFile decides from
 * device and inode whether the destination is the source.
 */
#include "disk_policy.h"

#include <fcntl.h>
#include <sys/file.h>       // flock
#include <sys/sysmacros.h>  // makedev

#include <cerrno>
#include <charconv>  // from_chars
#include <string_view>

namespace tempiro {
namespace {

// A file replaced between our open and our lock is opened again, this often.
constexpr int kReopenAttempts = 10;

// The access mode a descriptor was opened with, or -1 when it is not open.
int AccessMode(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    // F_GETFL fails (EBADF) on a descriptor that is not open, which becomes -1.
    return flags < 0 ? -1 : (flags & O_ACCMODE);
}

// The number that ends `path` after `prefix`, or -1 when `path` is not
// `prefix` and a decimal number as the kernel spells descriptors (no sign, no
// leading zero).
int NumberAfter(const std::string& path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return -1;
    const std::string_view digits = std::string_view(path).substr(prefix.size());
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') return -1;
    // "/dev/fd/07" is refused here and "/dev/fd/7" passes; "/dev/fd/3x" is refused below because
    // the parse stops before the end, and a number too large for int is refused by from_chars'
    // error.
    if (digits.size() > 1 && digits[0] == '0') return -1;
    int number = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc{} && end == digits.data() + digits.size() ? number : -1;
}

}  // namespace

int StatusOf(int fd, struct stat& status, std::uint64_t& attributes) {
    struct statx extended {};
    // The empty path with AT_EMPTY_PATH asks about `fd` itself; AT_STATX_SYNC_AS_STAT makes it
    // sync exactly as stat would.
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &extended) != 0) {
        // A kernel or a sandbox without statx still has fstat.
        if (errno != ENOSYS) return errno;
        attributes = 0;
        return fstat(fd, &status) == 0 ? 0 : errno;
    }
    // Fields statx has no counterpart for copied here stay zero.
    status = {};
    status.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
    status.st_ino = extended.stx_ino;
    status.st_mode = extended.stx_mode;
    status.st_nlink = extended.stx_nlink;
    status.st_uid = extended.stx_uid;
    status.st_gid = extended.stx_gid;
    status.st_rdev = makedev(extended.stx_rdev_major, extended.stx_rdev_minor);
    status.st_size = static_cast<off_t>(extended.stx_size);
    status.st_blksize = static_cast<blksize_t>(extended.stx_blksize);
    status.st_blocks = static_cast<blkcnt_t>(extended.stx_blocks);
    status.st_atim = {extended.stx_atime.tv_sec, extended.stx_atime.tv_nsec};
    status.st_mtim = {extended.stx_mtime.tv_sec, extended.stx_mtime.tv_nsec};
    status.st_ctim = {extended.stx_ctime.tv_sec, extended.stx_ctime.tv_nsec};
    // Masking keeps only the bits the file system says it knows; an unknown one reads as 0, not as
    // set.
    attributes = extended.stx_attributes & extended.stx_attributes_mask;
    return 0;
}

int DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const int number = NumberAfter(path, "/dev/fd/");
    return number >= 0 ? number : NumberAfter(path, "/proc/self/fd/");
}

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
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting for the other
        // run.
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Any other failure, such as ENOLCK or EOPNOTSUPP, returns 0 and the run goes on unlocked.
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
        // A fresh open is tried; after kReopenAttempts (10) replacements the loop ends in
        // EWOULDBLOCK.
        if (S_ISREG(status.st_mode) && !StillNamed(path, status)) continue;  // replaced meanwhile
        fd = std::move(opened);
        return 0;
    }
    return EWOULDBLOCK;  // replaced again and again: another run keeps it busy
}

int CheckSourceDescriptor(int fd, struct stat& status) {
    const int mode = AccessMode(fd);
    // O_RDWR passes; only write-only or closed descriptors are EBADF.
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

bool IsSameFile(const struct stat& source, const struct stat& dest, Naming naming) {
    if (source.st_dev != dest.st_dev || source.st_ino != dest.st_ino) return false;
    // With equal device and inode a regular file always conflicts; a pipe or terminal only when
    // both were named by path.
    return naming == Naming::BothByPath || S_ISREG(source.st_mode);
}

}  // namespace tempiro
