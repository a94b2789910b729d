#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "unique_fd.h"

namespace tempiro {

// The bytes of one line that are not held in memory while the line's head is
// unsettled, kept so the line can still be written as it stands: a source
// that can be read by offset (a regular file) is read again from there;
// anything else (a pipe, a terminal) goes into an unnamed temporary file in
// $TMPDIR (or /tmp) that goes with the process. Failures throw
// std::system_error with the errno.
class LineStore {
public:
    explicit LineStore(ByteSource& source) : source_(source) {}

    // Keeps `size` more bytes of the line, which are the source's bytes at
    // `offset` on (counted from where the run started reading).
    void Keep(const char* bytes, std::size_t size, std::uint64_t offset);

    // Calls `take(bytes, size)` for the kept bytes [from, from + count), a
    // piece at a time.
    template <typename Take>
    void Replay(std::uint64_t from, std::uint64_t count, Take&& take) {
        while (count > 0) {
            const char* bytes = nullptr;
            const std::size_t piece = ReadPiece(from, count, bytes);
            take(bytes, piece);
            from += piece;
            count -= piece;
        }
    }

    // Forgets the kept bytes (the temporary file stays for the next line).
    void Clear();

    std::uint64_t size() const { return size_; }

    static constexpr std::size_t kPiece = 64 * 1024;

    // The buffers a store works in. A caller that converts input after input
    // keeps one and lends it to each run's store, so they are had once.
    struct Memory {
        std::string buffer;
        std::unique_ptr<char[]> piece;
    };
    // Works in `memory` from here on; the store must be empty.
    void Borrow(Memory& memory);
    // Gives its buffers back to `memory` and forgets the kept bytes.
    void GiveBack(Memory& memory);

private:
    std::size_t ReadPiece(std::uint64_t from, std::uint64_t count, const char*& bytes);
    void Spill();

    ByteSource& source_;
    bool reread_ = false;      // the kept bytes are read again from the source
    std::uint64_t start_ = 0;  // reread_: the source offset of the first kept byte
    std::uint64_t size_ = 0;
    UniqueFd file_;       // the unnamed file, once a piece went out
    std::string buffer_;  // kept bytes not yet in the file, at most kPiece
    std::uint64_t inFile_ = 0;
    std::unique_ptr<char[]> piece_;  // where Replay reads the file or the source into
};

}  // namespace tempiro
