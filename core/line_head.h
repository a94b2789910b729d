#pragma once

// The frame fields at the head of a line and their destination form, inline:
// the conversion engine runs this for every line of a file and must not pay a
// call into another translation unit for it. retime.cpp offers the same code
// as RetimeLine and friends; there is no second copy of the field rule.

#include <cmath>
#include <cstdint>
#include <cstring>  // memchr
#include <limits>

#include "code_page.h"
#include "fraction.h"
#include "integer_rule.h"
#include "line_head_types.h"
#include "retime_params.h"

namespace tempiro::line_head {

inline std::int32_t ClampToFrame(double value) {
    if (std::isnan(value)) return 0;
    // Both bounds are exact doubles; everything strictly between them cuts to a
    // value inside the 32-bit range.
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

inline std::int32_t AddWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t ClampToFrame(Int128 value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// numerator / denominator (denominator positive) cut toward zero, or rounded
// half away from zero.
template <typename Integer>
Integer DivideWhole(Integer numerator, Integer denominator, Rounding rounding) {
    return rounding == Rounding::Truncate ? numerator / denominator
                                          : DivideHalfAwayFromZero(numerator, denominator);
}

// A frame through an exact map, before the offset. Out of line: only the
// companion's fractions take it, and the double path stays as small as it was.
[[gnu::noinline]] inline std::int32_t MapExactly(std::int32_t frame, const FrameMap& map,
                                                 Rounding rounding) {
    constexpr std::int64_t kSmall = std::int64_t{1} << 31;
    // A plain ratio of small numbers (every rate pair people use) fits 64 bits.
    if (map.origin == 0 && map.base == 0 && map.numerator < kSmall && map.numerator > -kSmall)
        return ClampToFrame(Int128{DivideWhole<std::int64_t>(std::int64_t{frame} * map.numerator,
                                                             map.denominator, rounding)});
    const Int128 numerator =
        Int128{map.base} * map.denominator + (Int128{frame} - map.origin) * map.numerator;
    return ClampToFrame(DivideWhole<Int128>(numerator, map.denominator, rounding));
}

inline std::int32_t Retime(std::int32_t frame, const RetimeParams& params, Rounding rounding) {
    if (params.exactMap) [[unlikely]]
        return AddWrapping(MapExactly(frame, *params.exactMap, rounding), params.frameOffset);
    // Divide first, then multiply: the result must match the established
    // arithmetic bit for bit (145 at 29.97 -> 23.976 is 115.99999999999999, so 115).
    const double scaled = static_cast<double>(frame) / params.sourceFps * params.destFps;
    const double whole = rounding == Rounding::Nearest ? std::round(scaled) : scaled;
    return AddWrapping(ClampToFrame(whole), params.frameOffset);
}

// Whether the integer rule, having read [begin, cursor), took a digit: it
// consumes white space and a sign before the digits, neither of which is one.
inline bool EndsWithDigit(const char* begin, const char* cursor) {
    return cursor != begin && integer_rule::DigitValue(cursor[-1]) <= 9;
}

// ReadField in a double-byte code page: the "}" is found first, respecting
// trail bytes; out of line, as it is the rare case.
[[gnu::noinline]] inline const char* ReadDoubleByteField(const char* begin, const char* end,
                                                         CodePage codePage, std::int32_t& frame,
                                                         bool& hasDigit) {
    const std::string_view rest(begin, static_cast<std::size_t>(end - begin));
    const std::size_t close = codePage.FindChar(rest, '}');
    if (close == std::string_view::npos) return nullptr;
    const char* p = begin;
    frame = ReadIntegerAt(p, begin + close);
    hasDigit = EndsWithDigit(begin, p);
    return begin + close;
}

// The usual field, "{" then one to seven digits: their count and value read
// eight bytes at a time, when eight bytes of the line are there. False for
// anything else (space, a sign, no digit, eight digits or more), which the
// integer rule reads a byte at a time.
[[gnu::always_inline]] inline bool ReadShortDigits(const char* begin, const char* end,
                                                   std::int32_t& frame, const char*& after) {
    if (end - begin < 8) return false;
    std::uint64_t word;
    std::memcpy(&word, begin, 8);  // the first byte in the lowest bits
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0Fu;
    // A byte is a digit when its high half is 3 and its low half is at most
    // 9 (adding 6 does not carry out of the half); per byte, no carries.
    const std::uint64_t notDigit =
        ((word & kHigh) ^ 0x3030303030303030u) | (((word & kLow) + 0x0606060606060606u) & kHigh);
    if (notDigit == 0) return false;  // eight digits or more
    const auto count = static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8;
    if (count == 0) return false;
    // The digits' values in the high bytes, zeros (leading zeros) below them,
    // then pairs, fours and eights of digits combined by multiplication.
    std::uint64_t digits = (word & kLow) << (8 * (8 - count));
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFu;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFu;
    digits = (digits * 10000 + (digits >> 32)) & 0x00000000FFFFFFFFu;
    frame = static_cast<std::int32_t>(digits);
    after = begin + count;
    return true;
}

// Reads the frame field that starts at `begin` (just after its "{") and
// returns the position of the "}" that closes it, or nullptr when none does.
// The integer rule reads only white space, a sign and digits, none of which is
// a brace, so the search for the "}" goes on from where the reading stopped.
// `hasDigit` tells whether the rule found a number at all: a field such as
// "{}" or "{DEFAULT}" is no frame number and is written back as it stands.
[[gnu::always_inline]] inline const char* ReadField(const char* begin, const char* end,
                                                    CodePage codePage, std::int32_t& frame,
                                                    bool& hasDigit) {
    if (codePage.IsDoubleByte()) return ReadDoubleByteField(begin, end, codePage, frame, hasDigit);
    const char* p = begin;
    if (ReadShortDigits(begin, end, frame, p)) {
        hasDigit = true;
        if (*p == '}') return p;  // the usual "{123}"
    } else {
        frame = ReadIntegerAt(p, end);
        hasDigit = EndsWithDigit(begin, p);
        if (p != end && *p == '}') return p;
    }
    const void* close = p == end ? nullptr : std::memchr(p, '}', static_cast<std::size_t>(end - p));
    return static_cast<const char*>(close);
}

// Parses the head of [begin, end). When `end` is not yet the end of the line
// (the rest of it is still to be read), `undecided` tells whether more bytes
// could still change the answer: a head that matched stays matched, and one
// refused by a byte already seen stays refused.
[[gnu::always_inline]] inline LineHead Parse(const char* begin, const char* end, CodePage codePage,
                                             bool* undecided = nullptr) {
    LineHead head;
    if (undecided) *undecided = false;
    if (begin == end || *begin != '{') {
        if (undecided) *undecided = begin == end;
        return head;
    }
    const char* const startClose =
        ReadField(begin + 1, end, codePage, head.startFrame, head.startHasDigit);
    if (startClose == nullptr || startClose + 1 == end) {
        if (undecided) *undecided = true;
        return head;
    }
    if (startClose[1] != '{') return head;
    const char* const endClose =
        ReadField(startClose + 2, end, codePage, head.endFrame, head.endHasDigit);
    if (endClose == nullptr) {
        if (undecided) *undecided = true;
        return head;
    }
    head.matched = true;
    head.endFieldOffset = static_cast<std::size_t>(startClose + 1 - begin);
    head.restOffset = static_cast<std::size_t>(endClose + 1 - begin);
    return head;
}

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline unsigned DecimalLength(std::uint32_t value) {
    if (value < 100000)
        return value < 100 ? (value < 10 ? 1 : 2) : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    if (value < 10000000) return value < 1000000 ? 6 : 7;
    return value < 100000000 ? 8 : value < 1000000000 ? 9 : 10;
}

// Plain decimal, as "%ld" writes it: two digits at a time from the end.
inline char* WriteFrame(char* out, std::int32_t frame) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(frame);
    if (frame < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char* const end = out + DecimalLength(magnitude);
    char* p = end;
    while (magnitude >= 100) {
        const std::uint32_t pair = magnitude % 100 * 2;
        magnitude /= 100;
        *--p = kDigitPairs[pair + 1];
        *--p = kDigitPairs[pair];
    }
    if (magnitude >= 10) {
        *--p = kDigitPairs[magnitude * 2 + 1];
        *--p = kDigitPairs[magnitude * 2];
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    return end;
}

// Writes "{frame}" in plain decimal at `out` and returns the end.
inline char* WriteBracedFrame(char* out, std::int32_t frame) {
    *out++ = '{';
    out = WriteFrame(out, frame);
    *out++ = '}';
    return out;
}

// The most a line grows by: two fields of one digit each become
// "{-2147483648}" (13 bytes instead of 3).
inline constexpr std::size_t kMaxGrowth = 2 * 10;

// The destination form of a matched head: the line's first `keptPrefix` bytes,
// then `frames` (at most 26 bytes, written into `buffer`), then the line from
// `restOffset` on. A field without a number is kept from the line as it
// stands; a line without any number is copied whole (frames empty, restOffset 0).
[[gnu::always_inline]] inline RetimedHead Format(const LineHead& head, const RetimeParams& params,
                                                 Rounding rounding, char* buffer) {
    RetimedHead retimed;
    retimed.matched = head.matched;
    if (!head.matched || (!head.startHasDigit && !head.endHasDigit)) return retimed;
    // Both frames first: the two divisions then overlap instead of waiting
    // on each other behind the digits of the first.
    const std::int32_t start = Retime(head.startFrame, params, rounding);
    const std::int32_t end = Retime(head.endFrame, params, rounding);
    char* out = buffer;
    if (head.startHasDigit)
        out = WriteBracedFrame(out, start);
    else
        retimed.keptPrefix = head.endFieldOffset;  // "{DEFAULT}" stays as it stands
    if (head.endHasDigit) {
        out = WriteBracedFrame(out, end);
        retimed.restOffset = head.restOffset;
    } else {
        retimed.restOffset = head.endFieldOffset;  // "{}" goes on with the rest
    }
    retimed.frames = {buffer, static_cast<std::size_t>(out - buffer)};
    return retimed;
}

}  // namespace tempiro::line_head
