#pragma once

// What the fault matrix and the hostile-input table share besides the test
// support library: the fault driver as a separate process, private mounts and
// the immutable flag.

#include <fcntl.h>
#include <linux/fs.h>  // FS_IOC_GETFLAGS, FS_IMMUTABLE_FL
#include <sched.h>     // unshare
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "both_front_ends.h"
#include "cli_run.h"
#include "convert_file.h"
#include "file_state.h"
#include "lock_holder.h"
#include "process.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro::test_support {

// The fault driver: ConvertFile with the defaults; exits with the status.
inline ProcessResult RunDriver(const std::string& source, const std::string& dest,
                               std::vector<std::string> env = {},
                               std::function<void()> inChild = {}) {
    return RunProcess({TEMPIRO_FAULT_DRIVER_PATH, source, dest}, std::move(env),
                      std::move(inChild));
}

// Gives this process mounts of its own, so that mounts made by a test vanish
// with it even if it dies. Returns why not, when the machine does not allow it.
inline std::optional<std::string> UsePrivateMounts() {
    static std::optional<std::string> why = []() -> std::optional<std::string> {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount --make-rprivate: ") + std::strerror(errno);
        return std::nullopt;
    }();
    return why;
}

// Sets or clears an inode flag (FS_IMMUTABLE_FL is chattr +i, FS_APPEND_FL
// chattr +a); false with errno set where the file system or the rights do not
// allow it.
inline bool SetInodeFlag(const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return done;
}

inline bool SetImmutable(const std::string& path, bool on) {
    return SetInodeFlag(path, FS_IMMUTABLE_FL, on);
}

// An inode flag set on a file or folder for as long as this lives (a folder
// left append-only or immutable could not be removed after the test).
class FlagHeld {
public:
    FlagHeld(std::string path, int flag) : path_(std::move(path)), flag_(flag) {
        held_ = SetInodeFlag(path_, flag_, true);
        error_ = held_ ? 0 : errno;
    }
    ~FlagHeld() {
        if (held_) SetInodeFlag(path_, flag_, false);
    }
    FlagHeld(const FlagHeld&) = delete;
    FlagHeld& operator=(const FlagHeld&) = delete;

    bool held() const { return held_; }
    // Why the flag could not be set.
    std::string why() const { return std::strerror(error_); }

private:
    std::string path_;
    int flag_;
    bool held_ = false;
    int error_ = 0;
};

}  // namespace tempiro::test_support
