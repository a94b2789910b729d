#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tempiro {

// Cuts the bytes of a descriptor into lines: a line ends at LF, one CR right
// before the LF goes with it, any other CR is data; a 0x1A byte ends the input
// as if the file stopped there; a last line without LF is still a line. Reads
// large blocks; the buffer grows only as far as the longest line needs.
class LineReader {
public:
    explicit LineReader(int fd);

    // The next line without its line end, valid until the next call; false at
    // the end of the input or after a read error (see error()).
    bool Next(std::string_view& line);

    // The errno of the failed read, 0 when the input simply ended.
    int error() const { return error_; }

private:
    bool Fill();

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_;
    std::size_t begin_ = 0;    // start of the line being cut
    std::size_t scanned_ = 0;  // bytes from begin_ known to hold no LF end here
    std::size_t end_ = 0;      // end of the bytes read so far
    bool atEnd_ = false;
    int error_ = 0;
};

}  // namespace tempiro
