#include "byte_stream.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>  // read, write, pread, lseek

#include <cerrno>

namespace tempiro {
namespace {

// Waits for one event on `fd`; 0 when it came (or the descriptor is in a state
// the next call will report), the errno of a failed poll otherwise.
int WaitFor(int fd, short event) {
    pollfd entry{fd, event, 0};
    while (poll(&entry, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

ssize_t ByteSource::ReadAt(char*, std::size_t, std::uint64_t) {
    errno = ESPIPE;
    return -1;
}

ssize_t FdSource::Read(char* into, std::size_t size) {
    const ssize_t count = read(fd_, into, size);
    if (count > 0) read_ += static_cast<std::uint64_t>(count);
    return count;
}

int FdSource::WaitUntilReadable() { return WaitFor(fd_, POLLIN); }

bool FdSource::CanReadAt() {
    if (canReadAt_ < 0) {
        struct stat status {};
        const off_t at = fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)
                             ? lseek(fd_, 0, SEEK_CUR)
                             : off_t{-1};
        canReadAt_ = at >= 0 && static_cast<std::uint64_t>(at) >= read_ ? 1 : 0;
        if (canReadAt_ != 0) start_ = static_cast<std::uint64_t>(at) - read_;
    }
    return canReadAt_ != 0;
}

ssize_t FdSource::ReadAt(char* into, std::size_t size, std::uint64_t offset) {
    return pread(fd_, into, size, static_cast<off_t>(start_ + offset));
}
ssize_t FdSink::Write(const char* bytes, std::size_t size) { return write(fd_, bytes, size); }
int FdSink::WaitUntilWritable() { return WaitFor(fd_, POLLOUT); }

}  // namespace tempiro
