/*
 * Fills a buffer from a source until it is full, the source ends, an end-of-file mark arrives or a
 * read fails, adding the bytes delivered to position_.
 */
#include "block_reader.h"

#include <cerrno>
#include <cstring>  // memchr

namespace tempiro {
namespace {

constexpr char kEndOfFileMark = '\x1A';

}  // namespace

std::size_t BlockReader::Fill(char* into, std::size_t size) {
    if (atEnd()) return 0;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = source_.Read(into + got, size - got);
        if (count > 0) {
            const auto fresh = static_cast<std::size_t>(count);
            // Bytes from the mark on are dropped from the count, so the caller gets only the text
            // before it.
            if (const void* mark = std::memchr(into + got, kEndOfFileMark, fresh)) {
                got = static_cast<std::size_t>(static_cast<const char*>(mark) - into);
                atEnd_ = true;  // whatever follows the mark is never read
                break;
            }
            got += fresh;
            continue;
        }
        if (count == 0) {
            atEnd_ = true;
            break;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            error_ = source_.WaitUntilReadable();
            if (error_ != 0) break;
            continue;
        }
        // An errno of 0 still becomes EIO, so error_ records the failure; bytes read before it are
        // still returned.
        error_ = error != 0 ? error : EIO;
        break;
    }
    position_ += got;
    return got;
}

}  // namespace tempiro
