/*
 * Holds back a partial page in held_ so that Write hands the sink whole pages only. A page that a
 * write completes goes out together with the whole pages after it in a single WriteTwo call, and
 * Flush sends whatever is left. WriteAll carries on after short writes, retries EINTR, waits on
 * EAGAIN, and records the first failure in error_, after which nothing more goes out.
 */
#include "block_writer.h"

#include <cerrno>
#include <cstring>  // memcpy

namespace tempiro {

void BlockWriter::Write(const char* bytes, std::size_t size) {
    if (size == 0) return;
    std::size_t heldPage = 0;  // a held page that this write fills goes out first
    if (heldSize_ > 0) {
        // Takes only what completes the held page: with 4000 bytes held and 200 given, 96 go in
        // and 104 remain.
        const std::size_t take = size < kPageSize - heldSize_ ? size : kPageSize - heldSize_;
        std::memcpy(held_ + heldSize_, bytes, take);
        heldSize_ += take;
        bytes += take;
        size -= take;
        if (heldSize_ < kPageSize) return;
        heldPage = kPageSize;
    }
    // The filled page and the whole pages after it in one call.
    const std::size_t whole = size / kPageSize * kPageSize;
    WriteAll(held_, heldPage, bytes, whole);
    // The remainder, always under a page, becomes the new held start; with 104 left, whole is 0,
    // so they are held and none are written.
    std::memcpy(held_, bytes + whole, size - whole);
    heldSize_ = size - whole;
}

bool BlockWriter::Flush() {
    WriteAll(held_, heldSize_, nullptr, 0);
    heldSize_ = 0;
    return !failed();
}

void BlockWriter::WriteAll(const char* first, std::size_t firstSize, const char* second,
                           std::size_t secondSize) {
    if (failed()) return;
    while (firstSize + secondSize > 0) {
        const ssize_t count = firstSize == 0 ? sink_.Write(second, secondSize)
                              : secondSize == 0
                                  ? sink_.Write(first, firstSize)
                                  : sink_.WriteTwo(first, firstSize, second, secondSize);
        if (count > 0) {
            auto taken = static_cast<std::size_t>(count);
            // A count that spans both pieces is split: the first piece is used up before the
            // second advances.
            const std::size_t fromFirst = taken < firstSize ? taken : firstSize;
            first += fromFirst;
            firstSize -= fromFirst;
            taken -= fromFirst;
            second += taken;
            secondSize -= taken;
            continue;
        }
        if (count == 0) {
            error_ = EIO;  // a sink that takes nothing would keep us spinning
            return;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            error_ = sink_.WaitUntilWritable();
        else
            error_ = error != 0 ? error : EIO;
        if (failed()) return;
    }
}

}  // namespace tempiro
