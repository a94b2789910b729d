#pragma once

// A FUSE file system for the reliability tests: bindfs showing a folder of
// the temporary directory at a second place. Like sshfs, ntfs-3g or an exFAT
// drive it has no unnamed files, so the output goes into a named file there.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/vfs.h>  // statfs
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "process.h"
#include "reliability_support.h"

namespace tempiro::test_support {

class FuseView {
public:
    // Shows `backing` at `mountPoint` (an empty folder), in mounts of this
    // process's own; unavailable() says why not where the machine does not
    // allow it.
    FuseView(const std::string& backing, const std::string& mountPoint) : mountPoint_(mountPoint) {
        constexpr const char* kBindfs = "/usr/bin/bindfs";
        if (access(kBindfs, X_OK) != 0) {
            why_ = "bindfs is not installed (scripts/install-deps)";
            return;
        }
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            why_ = std::string("/dev/fuse: ") + std::strerror(errno);
            return;
        }
        close(fuse);
        if (auto refused = UsePrivateMounts()) {
            why_ = "cannot mount here: " + *refused;
            return;
        }
        const ProcessResult mounted = RunProcess({kBindfs, backing, mountPoint});
        struct statfs view {};
        constexpr long kFuseMagic = 0x65735546;
        if (mounted.exitCode != 0 || statfs(mountPoint.c_str(), &view) != 0 ||
            view.f_type != kFuseMagic) {
            why_ = "bindfs could not mount: " + mounted.err;
            return;
        }
        mounted_ = true;
    }
    ~FuseView() {
        // bindfs ends when its mount goes.
        if (mounted_ && umount2(mountPoint_.c_str(), 0) != 0)
            umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    FuseView(const FuseView&) = delete;
    FuseView& operator=(const FuseView&) = delete;

    const std::optional<std::string>& unavailable() const { return why_; }

private:
    std::string mountPoint_;
    std::optional<std::string> why_;
    bool mounted_ = false;
};

}  // namespace tempiro::test_support
