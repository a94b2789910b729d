#pragma once

#include <unistd.h>  // close

#include <cerrno>
#include <utility>

namespace tempiro {

// A descriptor this process opened, closed on every way out. Close() says how
// the close went: for a file written to it is the last chance to hear of a
// failed write.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // The errno of a failed close, 0 otherwise. Linux releases the descriptor
    // even when close fails, so it is never closed twice; EINTR is no failure.
    int Close() {
        const int fd = std::exchange(fd_, -1);
        if (fd < 0 || close(fd) == 0 || errno == EINTR) return 0;
        return errno;
    }

private:
    int fd_ = -1;
};

}  // namespace tempiro
