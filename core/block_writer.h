#pragma once

#include <cstddef>

#include "byte_stream.h"

namespace tempiro {

// Writes the output in whole pages: what does not fill a page waits for the
// next bytes or for Flush, so every write starts and ends on a page boundary
// of the file (a write that ends inside a page costs the kernel noticeably
// more). Goes on after short writes and interrupted calls, waits for a
// non-blocking sink that is full, and after the first failure writes nothing
// more and keeps that failure's errno.
class BlockWriter {
public:
    explicit BlockWriter(ByteSink& sink) : sink_(sink) {}

    void Write(const char* bytes, std::size_t size);
    // Writes out everything held back; false when any write failed.
    bool Flush();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    static constexpr std::size_t kPageSize = 4096;

private:
    // Writes both pieces, the first before the second, in as few calls as
    // the sink allows.
    void WriteAll(const char* first, std::size_t firstSize, const char* second,
                  std::size_t secondSize);

    ByteSink& sink_;
    char held_[kPageSize];
    std::size_t heldSize_ = 0;
    int error_ = 0;
};

}  // namespace tempiro
