#pragma once

#include <cstddef>
#include <cstdint>

#include "code_page.h"
#include "line_head_types.h"

namespace tempiro {

// Reads the head of a line a piece at a time, for a line too long to hold
// whole while its head is unsettled: it keeps only what the field rule needs
// (the numbers so far, whether a digit was seen, where the fields are), never
// the bytes. It settles exactly as line_head::Parse does on the same bytes.
class HeadScanner {
public:
    explicit HeadScanner(CodePage codePage) : codePage_(codePage) {}

    // Reads on from where the last piece stopped; returns how many bytes of
    // [p, p + size) it took, which is fewer only when the head was settled
    // by the last byte taken.
    std::size_t Feed(const char* p, std::size_t size);

    bool settled() const { return state_ == State::Matched || state_ == State::Refused; }
    // The head so far; once the line ended unsettled, it did not match.
    const LineHead& head() const { return head_; }
    // How many bytes of the line were taken.
    std::uint64_t taken() const { return taken_; }

private:
    enum class State {
        Open,     // before the first byte, which must be "{"
        Spaces,   // in a field, before its sign or digits
        Digits,   // in a field, after its sign or first digit
        Search,   // in a field after the number, looking for its "}"
        Trail,    // Search, on the trail byte of a double-byte character
        Between,  // after the first field's "}", which must be followed by "{"
        Matched,
        Refused,
    };

    void StartField();
    void EndNumber();
    void CloseField();

    CodePage codePage_;
    State state_ = State::Open;
    bool inEndField_ = false;
    bool negative_ = false;
    bool lastWasDigit_ = false;
    std::uint64_t value_ = 0;
    std::uint64_t taken_ = 0;
    LineHead head_;
};

}  // namespace tempiro
