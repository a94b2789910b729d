#pragma once

// What the fault matrix and the hostile-input table share: snapshots of a
// file to prove it untouched, starting tempiro-cli or the fault driver as a
// separate process with its own environment and limits, a lock held by
// another process, private mounts and the immutable flag.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>  // FS_IOC_GETFLAGS, FS_IMMUTABLE_FL
#include <sched.h>     // unshare
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert_file.h"
#include "lock_holder.h"
#include "temp_dir.h"

extern char** environ;

namespace tempiro {

// Outcomes by name in failure messages.
inline void PrintTo(ConvertStatus status, std::ostream* out) {
    constexpr const char* names[] = {"Converted", "SourceOpenFailed", "DestOpenFailed",
                                     "ReadFailed", "WriteFailed"};
    *out << names[static_cast<int>(status)];
}

}  // namespace tempiro

namespace tempiro::testing {

// Names a table row's test after its `name` member.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// The whole file, read in large blocks (the tests read files of 64 MiB).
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

inline bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

inline std::string DrainMemoryFile(int fd) {
    std::string bytes;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
    close(fd);
    return bytes;
}

// Starts `args` (args[0] is the program's path) with this process's
// environment plus `extraEnv`, English system messages, and whatever `inChild`
// does in the child just before the program starts (limits, signals, rights).
inline ProcessResult RunProcess(const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv = {},
                                const std::function<void()>& inChild = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("LC_") || text.starts_with("LANG") || text.starts_with("ASAN_OPTIONS="))
            continue;
        env.emplace_back(text);
    }
    env.emplace_back("LC_ALL=C");
    // A preloaded library comes before the sanitizer runtime in sanitizer
    // builds; the runtime only has to be told that this is intended.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan ? ":" : "") +
                  (asan ? asan : ""));
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int out = memfd_create("stdout", MFD_CLOEXEC);
    const int err = memfd_create("stderr", MFD_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (inChild) inChild();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = DrainMemoryFile(out);
    result.err = DrainMemoryFile(err);
    return result;
}

// tempiro-cli with the program's default rates spelt out.
inline ProcessResult RunCli(const std::string& source, const std::string& dest,
                            const std::vector<std::string>& extraEnv = {},
                            const std::function<void()>& inChild = {},
                            const std::string& encoding = "UTF-8") {
    return RunProcess({TEMPIRO_CLI_PATH, "--from", "29.97", "--to", "23.976", "--encoding",
                       encoding, source, dest},
                      extraEnv, inChild);
}

// The fault driver: ConvertFile with the defaults; exits with the status.
inline ProcessResult RunDriver(const std::string& source, const std::string& dest,
                               const std::vector<std::string>& extraEnv = {},
                               const std::function<void()>& inChild = {}) {
    return RunProcess({TEMPIRO_FAULT_DRIVER_PATH, source, dest}, extraEnv, inChild);
}

// Gives this process mounts of its own, so that mounts made by a test vanish
// with it even if it dies. Returns why not, when the machine does not allow it.
inline std::optional<std::string> UsePrivateMounts() {
    static std::optional<std::string> why = [] () -> std::optional<std::string> {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate: ") + std::strerror(errno);
        return std::nullopt;
    }();
    return why;
}

// Sets or clears the immutable attribute (chattr +i); false with errno set
// where the file system or the rights do not allow it.
inline bool SetImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return done;
}

}  // namespace tempiro::testing
