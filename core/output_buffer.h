#pragma once

#include <cstddef>
#include <cstring>  // memcpy
#include <memory>
#include <string_view>
#include <utility>  // exchange, move

namespace tempiro {

// A growing byte buffer for converted output. Reserve makes room before a line
// is written straight into it; growth doubles, so it is amortised however the
// output arrives.
class OutputBuffer {
public:
    OutputBuffer() = default;
    // A moved-from buffer is empty and has no room.
    OutputBuffer(OutputBuffer&& other) noexcept
        : data_(std::move(other.data_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    OutputBuffer& operator=(OutputBuffer&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    // Room for `count` more bytes at the end; returns where they go.
    char* Reserve(std::size_t count) {
        if (capacity_ - size_ < count) Grow(count);
        return data_.get() + size_;
    }
    // The bytes up to `end` (inside the reserved room) are now output.
    void CommitTo(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Append(const char* bytes, std::size_t count) {
        if (count == 0) return;
        std::memcpy(Reserve(count), bytes, count);
        size_ += count;
    }
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void Clear() { size_ = 0; }
    std::size_t capacity() const { return capacity_; }
    // Empties it and gives its memory back.
    void Release() {
        data_.reset();
        size_ = 0;
        capacity_ = 0;
    }

private:
    void Grow(std::size_t count) {
        std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity - size_ < count) capacity *= 2;
        std::unique_ptr<char[]> larger(new char[capacity]);
        if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
        data_ = std::move(larger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace tempiro
