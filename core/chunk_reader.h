#pragma once

#include <cstddef>
#include <cstdint>

#include "block_reader.h"
#include "byte_stream.h"

namespace tempiro {

// Cuts the input into chunks of whole lines. Each block is read into a room
// with space before it for the start of a line the block before left
// unfinished: that start is moved in front of the block, and the chunk ends
// after the block's last LF. What follows the last LF is carried into the
// next block when it is short; a longer one, and the last line of the input,
// is the block's tail, for the streaming converter. One thread at a time.
class ChunkReader {
public:
    ChunkReader(ByteSource& source, std::size_t blockSize);

    // The bytes a room must have (page-aligned, for the kernel's copy).
    std::size_t roomSize() const { return carryRoom_ + blockSize_; }
    // The longest line start carried into the next block.
    std::size_t carryRoom() const { return carryRoom_; }

    // A block as read, the carried line start in front: [begin, end), whose
    // first byte is the source's byte at `offset`.
    struct Block {
        const char* begin = nullptr;
        const char* end = nullptr;
        std::uint64_t offset = 0;
        std::uint64_t At(const char* p) const {
            return offset + static_cast<std::uint64_t>(p - begin);
        }
    };
    // Reads the next block into `room`. The bytes carried from the block
    // before may lie in any room; they are moved out before it is filled.
    Block Read(char* room);

    // Where the whole lines of [from, end) (the end of the last block read)
    // stop: just after the last LF, or `from` when there is none. The bytes
    // after it are carried into the next block, unless `tail` says they are
    // to be streamed.
    struct Cut {
        const char* linesEnd = nullptr;
        bool tail = false;  // [linesEnd, end) is not carried
    };
    Cut CutLines(const char* from, const char* end);

    // No more input: the end, the 0x1A byte, or a failed read (then no more
    // blocks are to be read, and `error` is its errno).
    bool atEnd() const { return reader_.atEnd(); }
    int error() const { return reader_.error(); }

private:
    BlockReader reader_;
    const std::size_t blockSize_;
    const std::size_t carryRoom_;
    const char* carry_ = nullptr;  // the carried bytes, where they were read
    std::size_t carrySize_ = 0;
};

}  // namespace tempiro
