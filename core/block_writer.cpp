#include "block_writer.h"

#include <cerrno>
#include <cstring>  // memcpy

namespace tempiro {

void BlockWriter::Write(const char* bytes, std::size_t size) {
    if (size == 0) return;
    if (heldSize_ > 0) {
        const std::size_t take = size < kPageSize - heldSize_ ? size : kPageSize - heldSize_;
        std::memcpy(held_ + heldSize_, bytes, take);
        heldSize_ += take;
        bytes += take;
        size -= take;
        if (heldSize_ < kPageSize) return;
        WriteAll(held_, kPageSize);
        heldSize_ = 0;
    }
    const std::size_t whole = size / kPageSize * kPageSize;
    WriteAll(bytes, whole);
    std::memcpy(held_, bytes + whole, size - whole);
    heldSize_ = size - whole;
}

bool BlockWriter::Flush() {
    WriteAll(held_, heldSize_);
    heldSize_ = 0;
    return !failed();
}

void BlockWriter::WriteAll(const char* bytes, std::size_t size) {
    while (size > 0 && !failed()) {
        const ssize_t count = sink_.Write(bytes, size);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                error_ = sink_.WaitUntilWritable();
            else
                error_ = error != 0 ? error : EIO;
            continue;
        }
        if (count == 0) {
            error_ = EIO;  // a sink that takes nothing would keep us spinning
            continue;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
}

}  // namespace tempiro
