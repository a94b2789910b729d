#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_stream.h"

namespace tempiro {

// Reads a source in large blocks. A 0x1A byte ends the input as if the file
// stopped there, and nothing is read after it was seen: a terminal or a writer
// that keeps its end open must not keep the run waiting. Interrupted reads are
// retried; a non-blocking source that has nothing yet is waited for.
class BlockReader {
public:
    explicit BlockReader(ByteSource& source) : source_(source) {}

    // Reads into `into` until `size` bytes are there, the input ends or a read
    // fails; returns how many bytes of input it got (the mark excluded).
    std::size_t Fill(char* into, std::size_t size);

    // No more input: the end, the 0x1A byte, or a failed read.
    bool atEnd() const { return atEnd_ || error_ != 0; }
    // The errno of the failed read, 0 when the input simply ended.
    int error() const { return error_; }
    // How many bytes of input Fill gave so far.
    std::uint64_t position() const { return position_; }

private:
    ByteSource& source_;
    bool atEnd_ = false;
    int error_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace tempiro
