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

}  // namespace tempiro::test_support
