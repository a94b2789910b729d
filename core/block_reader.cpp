#include "line_reader.h"

#include <unistd.h>  // read

#include <cerrno>
#include <cstring>  // memchr, memcpy, memmove

#include "io_block_size.h"

namespace tempiro {
namespace {

constexpr std::size_t kBlockSize = kIoBlockSize;
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

LineReader::LineReader(int fd)
    : fd_(fd), buffer_(new char[kBlockSize]), capacity_(kBlockSize) {}

bool LineReader::Next(std::string_view& line) {
    for (;;) {
        char* const data = buffer_.get();
        if (const void* hit = std::memchr(data + scanned_, '\n', end_ - scanned_)) {
            const auto lineFeed = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
            std::size_t lineEnd = lineFeed;
            if (lineEnd > begin_ && data[lineEnd - 1] == '\r') --lineEnd;
            line = std::string_view(data + begin_, lineEnd - begin_);
            begin_ = scanned_ = lineFeed + 1;
            return true;
        }
        scanned_ = end_;
        if (atEnd_) {
            if (begin_ == end_) return false;
            line = std::string_view(data + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            return true;
        }
        if (!Fill()) return false;
    }
}

bool LineReader::Fill() {
    // Keep only the unfinished line, at the front, and make room for a block.
    const std::size_t kept = end_ - begin_;
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
        scanned_ -= begin_;
        end_ = kept;
        begin_ = 0;
    }
    if (capacity_ - end_ < kBlockSize / 2) {
        const std::size_t grown = capacity_ * 2;
        std::unique_ptr<char[]> larger(new char[grown]);
        std::memcpy(larger.get(), buffer_.get(), end_);
        buffer_ = std::move(larger);
        capacity_ = grown;
    }

    ssize_t count;
    do {
        count = read(fd_, buffer_.get() + end_, capacity_ - end_);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error_ = errno;
        return false;
    }
    if (count == 0) {
        atEnd_ = true;
        return true;
    }
    const auto fresh = static_cast<std::size_t>(count);
    if (const void* mark = std::memchr(buffer_.get() + end_, kEndOfFileMark, fresh)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(mark) - buffer_.get());
        atEnd_ = true;  // nothing after the mark is read, even if more follows
        return true;
    }
    end_ += fresh;
    return true;
}

}  // namespace tempiro
