#include "file_metadata.h"

#include <linux/fs.h>  // FS_IOC_GETFLAGS and the flags
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace tempiro {
namespace {

// The flags that say how to store or treat a file's data. Immutable and
// append-only are never on a file this run may write; the others (extents,
// inline data, encryption, verity, ...) belong to the file system.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                             FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL |
                             FS_NOCOMP_FL;

// The errors of a file system that has no extended attributes or no flags.
bool Unsupported(int error) {
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == EINVAL;
}

// Calls `get(buffer, size)` (flistxattr or fgetxattr) until `bytes` holds the
// whole answer; the size can grow between asking for it and reading. Returns
// the errno, 0 on success.
template <typename Get>
int ReadGrowing(std::string& bytes, Get get) {
    bytes.resize(256);
    for (;;) {
        const ssize_t n = get(bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.resize(static_cast<std::size_t>(n));
            return 0;
        }
        if (errno != ERANGE) return errno;
        const ssize_t needed = get(nullptr, 0);
        if (needed < 0) return errno;
        bytes.resize(static_cast<std::size_t>(needed) + 256);
    }
}

// The names of `fd`'s extended attributes, each followed by a zero byte; a
// file system without them has none.
int ListAttributes(int fd, std::string& names) {
    const int error = ReadGrowing(
        names, [fd](char* buffer, std::size_t size) { return flistxattr(fd, buffer, size); });
    if (error == 0 || !Unsupported(error)) return error;
    names.clear();
    return 0;
}

int ReadAttribute(int fd, const char* name, std::string& value) {
    return ReadGrowing(value, [fd, name](char* buffer, std::size_t size) {
        return fgetxattr(fd, name, buffer, size);
    });
}

bool Contains(std::string_view names, std::string_view name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        if (std::string_view(names.data() + at) == name) return true;
    }
    return false;
}

bool CopyAttributes(int from, int to) {
    std::string names;
    std::string made;
    if (ListAttributes(from, names) != 0 || ListAttributes(to, made) != 0) return false;
    std::string value;
    std::string present;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (const int error = ReadAttribute(from, name, value)) {
            if (error == ENODATA) continue;  // removed since it was listed
            return false;
        }
        if (fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
        // One the system gives every new file (a security label) may be
        // refused, and is kept when the new file already has it.
        if (ReadAttribute(to, name, present) != 0 || present != value) return false;
    }
    for (std::size_t at = 0; at < made.size(); at += std::strlen(made.data() + at) + 1) {
        const char* name = made.data() + at;
        if (!Contains(names, name) && fremovexattr(to, name) != 0 && errno != ENODATA) return false;
    }
    return true;
}

bool CopyInodeFlags(int from, int to) {
    int old = 0;
    if (ioctl(from, FS_IOC_GETFLAGS, &old) != 0) return Unsupported(errno);
    int made = 0;
    if (ioctl(to, FS_IOC_GETFLAGS, &made) != 0) return (old & kCopiedFlags) == 0;
    int wanted = (made & ~kCopiedFlags) | (old & kCopiedFlags);
    return wanted == made || ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0;
}

bool CopyOwnerAndMode(const struct stat& old, int to) {
    struct stat made {};
    if (fstat(to, &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(to, old.st_mode & 07777) == 0;
}

}  // namespace

// The owner first (a change of owner clears set-user-ID bits and file
// capabilities), then the bits, then the ACLs, whose mask the bits already
// agree with.
bool CopyMetadata(int from, const struct stat& old, int to) {
    return CopyOwnerAndMode(old, to) && CopyAttributes(from, to) && CopyInodeFlags(from, to);
}

}  // namespace tempiro
