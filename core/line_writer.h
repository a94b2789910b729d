#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace tempiro {

// Collects output in one large buffer and writes it out in big pieces, going
// on after short writes and interrupted calls. After the first failed write it
// writes nothing more and keeps that failure's errno.
class LineWriter {
public:
    explicit LineWriter(int fd);

    void Append(std::string_view bytes);
    void EndLine() { Append("\r\n"); }
    // Writes out everything held back; false when any write failed.
    bool Flush();

    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    void WriteAll(const char* bytes, std::size_t size);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
    int error_ = 0;
};

}  // namespace tempiro
