#include "chunk_reader.h"

#include <cstring>  // memmove, memrchr

namespace tempiro {
namespace {

// Room before a block for the start of a line the block before left
// unfinished; a longer line start is streamed instead of carried.
std::size_t CarryRoom(std::size_t blockSize) {
    constexpr std::size_t kMost = 64 * 1024;
    const std::size_t room = blockSize / 4 < kMost ? blockSize / 4 : kMost;
    return room == 0 ? 1 : room;
}

}  // namespace

ChunkReader::ChunkReader(ByteSource& source, std::size_t blockSize)
    : reader_(source),
      blockSize_(blockSize == 0 ? 1 : blockSize),
      carryRoom_(CarryRoom(blockSize_)) {}

ChunkReader::Block ChunkReader::Read(char* room) {
    char* const area = room + carryRoom_;
    Block block;
    block.begin = area - carrySize_;
    // The carried bytes lie after this room's carry space, never in it.
    if (carrySize_ > 0) std::memmove(area - carrySize_, carry_, carrySize_);
    block.offset = reader_.position() - carrySize_;
    carry_ = nullptr;
    carrySize_ = 0;
    block.end = area + reader_.Fill(area, blockSize_);
    return block;
}

ChunkReader::Cut ChunkReader::CutLines(const char* from, const char* end) {
    const void* lastFeed =
        from == end ? nullptr : memrchr(from, '\n', static_cast<std::size_t>(end - from));
    Cut cut;
    cut.linesEnd = lastFeed ? static_cast<const char*>(lastFeed) + 1 : from;
    const auto tail = static_cast<std::size_t>(end - cut.linesEnd);
    if (tail == 0) return cut;
    if (!reader_.atEnd() && tail <= carryRoom_) {
        carry_ = cut.linesEnd;
        carrySize_ = tail;
    } else {
        cut.tail = true;
    }
    return cut;
}

}  // namespace tempiro
