#pragma once

#include <cstddef>
#include <cstring>  // memcpy
#include <memory>
#include <string_view>

#include "io_block_size.h"

namespace tempiro {

// Collects output in one large buffer and writes it out in big pieces, going
// on after short writes and interrupted calls. After the first failed write it
// writes nothing more and keeps that failure's errno.
class LineWriter {
public:
    explicit LineWriter(int fd);

    // Inline: it runs three times for every line.
    void Append(std::string_view bytes) {
        if (size_ + bytes.size() > kBufferSize) return AppendLarge(bytes);
        if (!bytes.empty()) std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    void EndLine() { Append("\r\n"); }
    // Writes out everything held back; false when any write failed.
    bool Flush();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    static constexpr std::size_t kBufferSize = kIoBlockSize;

private:
    void AppendLarge(std::string_view bytes);
    void WriteAll(const char* bytes, std::size_t size);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    int error_ = 0;
};

}  // namespace tempiro
