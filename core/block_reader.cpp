#include "block_reader.h"

#include <cerrno>
#include <cstring>  // memchr

namespace tempiro {
namespace {

constexpr char kEndOfFileMark = '\x1A';

}  // namespace

std::size_t BlockReader::Fill(char* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size && !atEnd()) {
        const ssize_t count = source_.Read(into + got, size - got);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                error_ = source_.WaitUntilReadable();
                continue;
            }
            error_ = error != 0 ? error : EIO;
            break;
        }
        if (count == 0) {
            atEnd_ = true;
            break;
        }
        const auto fresh = static_cast<std::size_t>(count);
        if (const void* mark = std::memchr(into + got, kEndOfFileMark, fresh)) {
            got = static_cast<std::size_t>(static_cast<const char*>(mark) - into);
            atEnd_ = true;  // whatever follows the mark is never read
            break;
        }
        got += fresh;
    }
    position_ += got;
    return got;
}

}  // namespace tempiro
