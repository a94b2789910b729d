#pragma once

#include <sys/types.h>  // ssize_t

#include <cstddef>
#include <cstdint>

namespace tempiro {

// Where the bytes of a conversion come from. Read behaves like read(2): a
// count, 0 at the end of the input, or -1 with errno set. EINTR is simply
// retried; after EAGAIN the engine calls WaitUntilReadable and tries again.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual ssize_t Read(char* into, std::size_t size) = 0;
    // 0 once a read may make progress, or the errno of why waiting failed.
    virtual int WaitUntilReadable() { return 0; }
    // Whether bytes already read can be read again by their offset (counted
    // from the first byte this source gave), as pread(2) reads a regular file.
    virtual bool CanReadAt() { return false; }
    // Like pread(2) at that offset; only when CanReadAt.
    virtual ssize_t ReadAt(char* into, std::size_t size, std::uint64_t offset);
};

// Where the bytes of a conversion go; Write behaves like write(2), with the
// same handling of EINTR and EAGAIN.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual ssize_t Write(const char* bytes, std::size_t size) = 0;
    // Two pieces in one call, as writev(2) writes them: `first`, then
    // `second`, possibly fewer bytes than both (a count over both). The
    // default takes the first piece alone.
    virtual ssize_t WriteTwo(const char* first, std::size_t firstSize, const char* /*second*/,
                             std::size_t /*secondSize*/) {
        return Write(first, firstSize);
    }
    virtual int WaitUntilWritable() { return 0; }
};

// A descriptor as a source; one that is non-blocking is waited on with poll.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    // A regular file opened for this run and read from its start, which was
    // `size` bytes long when it was opened. A read that comes back short just
    // at that size found the end, so the read that would return 0 is not
    // made; a file that has grown meanwhile is read on to its new end.
    static FdSource OpenedFile(int fd, std::uint64_t size);

    ssize_t Read(char* into, std::size_t size) override;
    int WaitUntilReadable() override;
    // A regular file can; its offset when first asked is where the run began.
    bool CanReadAt() override;
    ssize_t ReadAt(char* into, std::size_t size, std::uint64_t offset) override;

private:
    int fd_;
    int canReadAt_ = -1;  // -1 not asked yet, else 0 or 1
    std::uint64_t start_ = 0;
    std::uint64_t read_ = 0;  // bytes read so far
    std::uint64_t openedSize_ = 0;
    bool sizeKnown_ = false;  // openedSize_ is the file's size when opened
    bool ended_ = false;      // a short read ended at openedSize_
};

class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ssize_t Write(const char* bytes, std::size_t size) override;
    ssize_t WriteTwo(const char* first, std::size_t firstSize, const char* second,
                     std::size_t secondSize) override;
    int WaitUntilWritable() override;

private:
    int fd_;
};

}  // namespace tempiro
