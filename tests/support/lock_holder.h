#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tempiro::test_support {

// Another process that holds an exclusive lock on a file until this object
// goes away: a forked child that locks, says so through a pipe and waits for
// the pipe to close.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int toChild[2];
        int toParent[2];
        if (pipe(toChild) != 0 || pipe(toParent) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            close(toChild[1]);
            close(toParent[0]);
            const int fd = open(path.c_str(), O_RDONLY);
            const char ready = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(toParent[1], &ready, 1) != 1) _exit(1);
            char ignored;
            while (read(toChild[0], &ignored, 1) > 0) {
            }
            _exit(0);
        }
        close(toChild[0]);
        close(toParent[1]);
        release_ = toChild[1];
        char ready = 'n';
        locked_ = read(toParent[0], &ready, 1) == 1 && ready == 'y';
        close(toParent[0]);
    }
    ~LockHolder() {
        if (release_ >= 0) close(release_);
        if (child_ > 0) waitpid(child_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

}  // namespace tempiro::test_support
