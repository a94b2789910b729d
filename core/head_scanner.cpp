/*
 * An incremental state machine over a line's "{start}{end}" head. Feed moves through the states
 * one byte at a time, with two fast paths for long digit runs and long searches. StartField resets
 * the number state for each field. EndNumber stores the clamped frame in the start or end slots,
 * chosen by inEndField_. CloseField moves from the first field to Between, or from the second to
 * Matched. taken_ spans all calls, so the offsets in head_ count from the start of the line.
 */
#include "head_scanner.h"

#include <cstring>  // memchr
#include <limits>

#include "integer_rule.h"

namespace tempiro {

std::size_t HeadScanner::Feed(const char* p, std::size_t size) {
    std::size_t i = 0;
    while (i < size && !settled()) {
        // The long stretches of a long field go by in one step each: digits
        // past the 32-bit range change nothing, and in a single-byte code
        // page only a "}" ends the search.
        if (state_ == State::Digits && value_ > std::uint64_t{1} << 31) {
            const std::size_t from = i;
            while (i < size && integer_rule::DigitValue(p[i]) <= 9) ++i;
            taken_ += i - from;
            if (i == size) break;
        } else if (state_ == State::Search && !codePage_.IsDoubleByte()) {
            const void* close = std::memchr(p + i, '}', size - i);
            const std::size_t stop =
                close ? static_cast<std::size_t>(static_cast<const char*>(close) - p) : size;
            taken_ += stop - i;
            i = stop;
            if (i == size) break;
        }
        const char c = p[i++];
        ++taken_;
        switch (state_) {
            case State::Open:
                if (c != '{') {
                    state_ = State::Refused;
                    break;
                }
                StartField();
                break;
            case State::Spaces:
                // Only spaces before the sign are skipped. After a sign the state is Digits, so in
                // "{+ 5}" the space ends the number with no digit seen.
                if (integer_rule::IsSpace(c)) break;
                if (c == '+' || c == '-') {
                    negative_ = c == '-';
                    state_ = State::Digits;
                    break;
                }
                // Here a digit begins the number, and any other byte ends it with no digit seen.
                [[fallthrough]];
            case State::Digits:
                if (const unsigned digit = integer_rule::DigitValue(c); digit <= 9) {
                    // Past the 32-bit range further digits cannot change the result.
                    if (value_ <= std::uint64_t{1} << 31) value_ = value_ * 10 + digit;
                    lastWasDigit_ = true;
                    state_ = State::Digits;
                    break;
                }
                // The byte that ended the number is then handled as Search would handle it, so in
                // "{12}" the '}' closes the field at once.
                EndNumber();
                [[fallthrough]];
            case State::Search:
                if (c == '}') {
                    CloseField();
                } else if (codePage_.IsDoubleByte() &&
                           codePage_.IsLeadByte(static_cast<unsigned char>(c))) {
                    state_ = State::Trail;
                } else {
                    state_ = State::Search;
                }
                break;
            case State::Trail:
                state_ = State::Search;  // whatever its value, it belongs to the character
                break;
            case State::Between:
                if (c != '{') {
                    state_ = State::Refused;
                    break;
                }
                inEndField_ = true;
                // taken_ already counts this '{', so its offset is one less: in "{10}{20}" it is
                // 4.
                head_.endFieldOffset = taken_ - 1;
                StartField();
                break;
            case State::Matched:
            case State::Refused:
                break;
        }
    }
    return i;
}

void HeadScanner::StartField() {
    state_ = State::Spaces;
    negative_ = false;
    lastWasDigit_ = false;
    value_ = 0;
}

// The integer rule stopped: the field's number is what it read.
void HeadScanner::EndNumber() {
    // value_ stops growing once it is above 2^31, so ">= kLimit" catches every out-of-range field.
    // It also gives "-2147483648" its exact value, INT32_MIN.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::int32_t frame;
    if (negative_)
        frame = value_ >= kLimit ? std::numeric_limits<std::int32_t>::min()
                                 : -static_cast<std::int32_t>(value_);
    else
        frame = value_ >= kLimit ? std::numeric_limits<std::int32_t>::max()
                                 : static_cast<std::int32_t>(value_);
    (inEndField_ ? head_.endFrame : head_.startFrame) = frame;
    (inEndField_ ? head_.endHasDigit : head_.startHasDigit) = lastWasDigit_;
}

void HeadScanner::CloseField() {
    if (!inEndField_) {
        state_ = State::Between;
        return;
    }
    state_ = State::Matched;
    head_.matched = true;
    // The rest starts just after the second '}': in "{10}{20}text" it is 8.
    head_.restOffset = taken_;
}

}  // namespace tempiro
