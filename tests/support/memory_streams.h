#pragma once

// A source and a sink of bytes in memory for driving the conversion engine
// the way slow disks, pipes and signals do: reads and writes cut short in a
// given pattern, interrupted (EINTR), not ready yet (EAGAIN), or failing
// after a given number of bytes. Shared by the engine's tests and its fuzzer.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "byte_stream.h"

namespace tempiro::test_support {

// A short list of piece sizes held in place, so that setting up a pattern
// allocates nothing: the fuzz harness sets up two for every input.
class Pieces {
public:
    static constexpr std::size_t kMost = 8;

    Pieces() = default;
    Pieces(std::initializer_list<std::size_t> sizes) {
        if (sizes.size() > kMost) throw std::length_error("a delivery has at most 8 pieces");
        std::copy(sizes.begin(), sizes.end(), sizes_.begin());
        count_ = sizes.size();
    }

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    std::size_t operator[](std::size_t i) const { return sizes_[i]; }

private:
    std::array<std::size_t, kMost> sizes_{};
    std::size_t count_ = 0;
};

// How calls are answered: call n (from 0) moves at most pieces[n % size]
// bytes (0: as many as asked); every `interruptEvery`-th call fails with
// EINTR and every `notReadyEvery`-th with EAGAIN first (0: never).
struct Delivery {
    Pieces pieces;
    unsigned interruptEvery = 0;
    unsigned notReadyEvery = 0;
};

class DeliveryPattern {
public:
    explicit DeliveryPattern(Delivery delivery) : delivery_(std::move(delivery)) {}

    // -1 with errno set for an injected refusal, or the most this call moves.
    long Next(std::size_t asked) {
        ++calls_;
        // Counted down rather than by division: the fuzz harness asks for
        // every read and write.
        const bool interrupt = Due(delivery_.interruptEvery, sinceInterrupt_);
        const bool notReady = Due(delivery_.notReadyEvery, sinceNotReady_);
        if (interrupt) {
            errno = EINTR;
            return -1;
        }
        if (notReady && !waitedSinceRefusal_) {
            waitedSinceRefusal_ = true;
            refusals_++;
            errno = EAGAIN;
            return -1;
        }
        waitedSinceRefusal_ = false;
        std::size_t piece = 0;
        if (!delivery_.pieces.empty()) {
            piece = delivery_.pieces[nextPiece_];
            if (++nextPiece_ == delivery_.pieces.size()) nextPiece_ = 0;
        }
        return static_cast<long>(piece == 0 || piece > asked ? asked : piece);
    }
    void Waited() { ++waits_; }
    unsigned long calls() const { return calls_; }
    unsigned long refusals() const { return refusals_; }
    unsigned long waits() const { return waits_; }

private:
    // True on every `every`-th call (never when 0); `since` counts the calls
    // after the last such one.
    static bool Due(unsigned every, unsigned& since) {
        if (every == 0 || ++since < every) return false;
        since = 0;
        return true;
    }

    Delivery delivery_;
    unsigned long calls_ = 0;
    unsigned sinceInterrupt_ = 0;
    unsigned sinceNotReady_ = 0;
    std::size_t nextPiece_ = 0;
    unsigned long refusals_ = 0;
    unsigned long waits_ = 0;
    bool waitedSinceRefusal_ = false;
};

class MemorySource : public ByteSource {
public:
    MemorySource(std::string_view bytes, Delivery delivery = {})
        : bytes_(bytes), markAt_(bytes.find('\x1A')), pattern_(std::move(delivery)) {}

    // Reads fail with `error` once `at` bytes were delivered.
    void FailAt(std::size_t at, int error) {
        failAt_ = at;
        failError_ = error;
    }

    ssize_t Read(char* into, std::size_t size) override {
        if (sawMark_) readAfterMark_ = true;
        if (failError_ != 0 && at_ >= failAt_) {
            errno = failError_;
            return -1;
        }
        const long allowed = pattern_.Next(size);
        if (allowed < 0) return -1;
        std::size_t count = static_cast<std::size_t>(allowed);
        if (count > bytes_.size() - at_) count = bytes_.size() - at_;
        if (failError_ != 0 && count > failAt_ - at_) count = failAt_ - at_;
        if (count > 0) std::memcpy(into, bytes_.data() + at_, count);
        at_ += count;
        if (markAt_ < at_) sawMark_ = true;
        return static_cast<ssize_t>(count);
    }
    int WaitUntilReadable() override {
        pattern_.Waited();
        return 0;
    }

    // Bytes already delivered can be read again by offset, as from a file.
    void AllowReadsByOffset() { byOffset_ = true; }
    bool CanReadAt() override { return byOffset_; }
    ssize_t ReadAt(char* into, std::size_t size, std::uint64_t offset) override {
        if (!byOffset_ || offset >= at_) {  // never past what was delivered
            errno = byOffset_ ? EINVAL : ESPIPE;
            return -1;
        }
        const std::size_t count = size < at_ - offset ? size : at_ - offset;
        std::memcpy(into, bytes_.data() + offset, count);
        return static_cast<ssize_t>(count);
    }

    // How many bytes reads delivered so far.
    std::size_t delivered() const { return at_; }
    // A read was asked for after one that delivered the 0x1A byte.
    bool readAfterMark() const { return readAfterMark_; }
    const DeliveryPattern& pattern() const { return pattern_; }

private:
    std::string_view bytes_;
    std::size_t markAt_;  // the first 0x1A byte, npos when there is none
    DeliveryPattern pattern_;
    std::size_t at_ = 0;
    std::size_t failAt_ = 0;
    int failError_ = 0;
    bool sawMark_ = false;
    bool readAfterMark_ = false;
    bool byOffset_ = false;
};

class MemorySink : public ByteSink {
public:
    explicit MemorySink(Delivery delivery = {}) : pattern_(std::move(delivery)) {}

    // Writes fail with `error` once `at` bytes were taken.
    void FailAt(std::size_t at, int error) {
        failAt_ = at;
        failError_ = error;
    }

    ssize_t Write(const char* bytes, std::size_t size) override {
        if (failError_ != 0 && written.size() >= failAt_) {
            errno = failError_;
            return -1;
        }
        const long allowed = pattern_.Next(size);
        if (allowed < 0) return -1;
        std::size_t count = static_cast<std::size_t>(allowed);
        if (failError_ != 0 && count > failAt_ - written.size()) count = failAt_ - written.size();
        written.append(bytes, count);
        return static_cast<ssize_t>(count);
    }
    // As writev: the pattern's piece is counted over both.
    ssize_t WriteTwo(const char* first, std::size_t firstSize, const char* second,
                     std::size_t secondSize) override {
        joined_.assign(first, firstSize);
        joined_.append(second, secondSize);
        return Write(joined_.data(), joined_.size());
    }
    int WaitUntilWritable() override {
        pattern_.Waited();
        return 0;
    }
    const DeliveryPattern& pattern() const { return pattern_; }

    std::string written;

private:
    std::string joined_;  // kept between calls: no allocation per write
    DeliveryPattern pattern_;
    std::size_t failAt_ = 0;
    int failError_ = 0;
};

}  // namespace tempiro::test_support
