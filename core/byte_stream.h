#pragma once

#include <sys/types.h>  // ssize_t

#include <cstddef>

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
};

// Where the bytes of a conversion go; Write behaves like write(2), with the
// same handling of EINTR and EAGAIN.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual ssize_t Write(const char* bytes, std::size_t size) = 0;
    virtual int WaitUntilWritable() { return 0; }
};

// A descriptor as a source; one that is non-blocking is waited on with poll.
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    ssize_t Read(char* into, std::size_t size) override;
    int WaitUntilReadable() override;

private:
    int fd_;
};

class FdSink : public ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ssize_t Write(const char* bytes, std::size_t size) override;
    int WaitUntilWritable() override;

private:
    int fd_;
};

}  // namespace tempiro
