#pragma once

// Proving that a run left a file alone: its bytes, size and modification time
// before and after, or that it still does not exist.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace tempiro::test_support {

// The whole file, read in large blocks (the tests read files of 64 MiB); empty
// when it cannot be opened.
inline std::string Contents(const std::string& path) {
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat status {};
    if (fstat(fd, &status) == 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char block[1 << 16];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        bytes.append(block, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

// True for anything at `path`, a dangling symbolic link included.
inline bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Everything about a file that a run must not change.
struct FileState {
    bool exists = false;
    std::string bytes;
    off_t size = 0;
    timespec mtime{};

    static FileState Of(const std::string& path) {
        FileState state;
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) return state;
        state.exists = true;
        state.size = status.st_size;
        state.mtime = status.st_mtim;
        state.bytes = Contents(path);
        return state;
    }

    friend bool operator==(const FileState& a, const FileState& b) {
        return a.exists == b.exists && a.bytes == b.bytes && a.size == b.size &&
               a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
    }
    friend void PrintTo(const FileState& s, std::ostream* out) {
        if (!s.exists) {
            *out << "(no file)";
            return;
        }
        *out << s.size << " bytes, mtime " << s.mtime.tv_sec << "." << s.mtime.tv_nsec;
    }
};

}  // namespace tempiro::test_support
