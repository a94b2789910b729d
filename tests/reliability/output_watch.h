#pragma once

// Waiting for a run's output to be written, as an event and not by time: an
// inotify watch on the destination's folder reports the first write to a file
// in it, an unnamed file (as "#INODE") included.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace tempiro::test_support {

class OutputWatch {
public:
    // Set up before the run starts, so that no write is missed.
    explicit OutputWatch(const std::string& folder)
        : fd_(inotify_init1(IN_CLOEXEC)),
          watch_(fd_ >= 0 ? inotify_add_watch(fd_, folder.c_str(), IN_MODIFY) : -1) {}
    ~OutputWatch() {
        if (fd_ >= 0) close(fd_);
    }
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

    // The name of the first file in the folder that is written to; empty when
    // process `pid` ends (or cannot be waited for) before any is.
    std::string WaitForWrite(pid_t pid) const {
        if (watch_ < 0) return {};
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (ended < 0) return {};
        std::string name;
        alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
        while (name.empty()) {
            pollfd either[] = {{fd_, POLLIN, 0}, {ended, POLLIN, 0}};
            if (poll(either, 2, -1) < 0) continue;
            if ((either[0].revents & POLLIN) == 0) break;  // the process ended
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string written = event->len > 0 ? event->name : "(the folder)";
                if (name.empty()) name = written;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        close(ended);
        return name;
    }

private:
    int fd_;
    int watch_;
};

}  // namespace tempiro::test_support
