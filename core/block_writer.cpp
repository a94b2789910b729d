#include "line_writer.h"

#include <unistd.h>  // write

#include <cerrno>

namespace tempiro {
LineWriter::LineWriter(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

void LineWriter::AppendLarge(std::string_view bytes) {
    Flush();
    // A piece as large as half the buffer goes out directly instead of being copied.
    if (bytes.size() >= kBufferSize / 2) return WriteAll(bytes.data(), bytes.size());
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    size_ = bytes.size();
}

bool LineWriter::Flush() {
    WriteAll(buffer_.get(), size_);
    size_ = 0;
    return !failed();
}

void LineWriter::WriteAll(const char* bytes, std::size_t size) {
    while (size > 0 && !failed()) {
        const ssize_t count = write(fd_, bytes, size);
        if (count < 0) {
            if (errno != EINTR) error_ = errno;
            continue;
        }
        if (count == 0) {
            error_ = EIO;  // a regular file never takes nothing; do not spin
            continue;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
}

}  // namespace tempiro
