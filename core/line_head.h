#pragma once

// The frame fields at the head of a line and their destination form, inline:
// the conversion engine runs this for every line of a file and must not pay a
// call into another translation unit for it. retime.cpp offers the same code
// as RetimeLine and friends; there is no second copy of the field rule.

#include <cmath>
#include <cstdint>
#include <cstring>  // memchr
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>  // both frames of a line written at once
#endif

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
    // then pairs, fours and eights of digits combined, each step one
    // multiplication: the lower part times its weight plus the higher part
    // lands in the middle of the product.
    std::uint64_t digits = (word & kLow) << (8 * (8 - count));
    digits = (digits * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFu;
    digits = (digits * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFu;
    digits = (digits * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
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

// The first half of Parse: the start field of [begin, end), read into
// `head`. Returns the "}" that closes it, or nullptr when the line does not
// begin with "{" or nothing closes the field.
[[gnu::always_inline]] inline const char* ReadStart(const char* begin, const char* end,
                                                    CodePage codePage, LineHead& head) {
    if (begin == end || *begin != '{') return nullptr;
    return ReadField(begin + 1, end, codePage, head.startFrame, head.startHasDigit);
}

// The second half of Parse: what follows the start field closed at
// `startClose`, the end field, read into `head`. Returns whether more bytes
// after `end` could still change the answer.
[[gnu::always_inline]] inline bool ReadEnd(const char* begin, const char* startClose,
                                           const char* end, CodePage codePage, LineHead& head) {
    if (startClose + 1 == end) return true;
    if (startClose[1] != '{') return false;
    const char* const endClose =
        ReadField(startClose + 2, end, codePage, head.endFrame, head.endHasDigit);
    if (endClose == nullptr) return true;
    head.matched = true;
    head.endFieldOffset = static_cast<std::size_t>(startClose + 1 - begin);
    head.restOffset = static_cast<std::size_t>(endClose + 1 - begin);
    return false;
}

// Parses the head of [begin, end). When `end` is not yet the end of the line
// (the rest of it is still to be read), `undecided` tells whether more bytes
// could still change the answer: a head that matched stays matched, and one
// refused by a byte already seen stays refused.
[[gnu::always_inline]] inline LineHead Parse(const char* begin, const char* end, CodePage codePage,
                                             bool* undecided = nullptr) {
    LineHead head;
    const char* const startClose = ReadStart(begin, end, codePage, head);
    // An empty line or an open start field could still become a head.
    const bool open = startClose == nullptr ? begin == end || *begin == '{'
                                            : ReadEnd(begin, startClose, end, codePage, head);
    if (undecided) *undecided = open;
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

// A magnitude of nine or ten digits, two at a time from the end; out of
// line, as frames that large are rare.
[[gnu::noinline]] inline char* WriteLongMagnitude(char* out, std::uint32_t magnitude) {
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

// The eight decimal digits of `value` (below 10^8) as characters, the first
// in the lowest byte, with leading zeros. All eight come from a few
// multiplications on the whole word: halves of four digits, then pairs, then
// single digits, each split by a multiplication that divides every part at
// once (exact for the sizes the parts have). No branch depends on the value,
// so lines with frames of different lengths cost the same.
inline std::uint64_t EightDigits(std::uint32_t value) {
    const std::uint64_t fours = value / 10000 | std::uint64_t{value % 10000} << 32;
    const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Fu;
    const std::uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
    const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
    const std::uint64_t digits = tens | (pairs - tens * 10) << 8;
    return digits + 0x3030303030303030u;
}

// Plain decimal, as "%ld" writes it. Writes eight bytes at `out` and up to
// two more, even when the number is shorter; returns the end of the number.
inline char* WriteFrame(char* out, std::int32_t frame) {
    const bool negative = frame < 0;
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(frame) : static_cast<std::uint32_t>(frame);
    *out = '-';
    out += negative ? 1 : 0;
    if (magnitude >= 100000000) [[unlikely]]
        return WriteLongMagnitude(out, magnitude);
    const std::uint64_t digits = EightDigits(magnitude);
    // Leading zeros are the low bytes that hold '0'; the last digit always
    // stays, even for 0.
    const unsigned zeros =
        static_cast<unsigned>(__builtin_ctzll((digits ^ 0x3030303030303030u) | 1ull << 56)) / 8;
    const std::uint64_t shifted = digits >> (8 * zeros);
    std::memcpy(out, &shifted, 8);
    return out + (8 - zeros);
}

// Whether `frame` has at most eight digits (and maybe a sign).
inline bool HasEightDigitsAtMost(std::int32_t frame) {
    return static_cast<std::uint32_t>(frame) + 99999999u < 199999999u;
}

#ifdef __SSE2__
// EightDigits of two values at once, `first`'s in the low eight bytes: the
// same splits, in 16-bit lanes (each multiplication a division that is exact
// for the parts' sizes).
inline __m128i SixteenDigits(std::uint32_t first, std::uint32_t second) {
    const __m128i values = _mm_set_epi32(0, static_cast<int>(second), 0, static_cast<int>(first));
    const __m128i fours =
        _mm_srli_epi64(_mm_mul_epu32(values, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
    const __m128i lastFours = _mm_sub_epi32(values, _mm_mul_epu32(fours, _mm_set1_epi32(10000)));
    const __m128i quads = _mm_or_si128(fours, _mm_slli_epi64(lastFours, 32));
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(quads, _mm_set1_epi16(5243)), 3);
    const __m128i lastPairs = _mm_sub_epi16(quads, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
    const __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(lastPairs, 16));
    const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
    const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    return _mm_add_epi8(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi8('0'));
}

// Writes "{start}{end}" at `out` for two frames of at most eight digits and
// returns the end; may write up to 24 bytes whatever their length.
inline char* WriteBracedPair(char* out, std::int32_t start, std::int32_t end) {
    const auto magnitude = [](std::int32_t frame) {
        return frame < 0 ? 0u - static_cast<std::uint32_t>(frame)
                         : static_cast<std::uint32_t>(frame);
    };
    const __m128i digits = SixteenDigits(magnitude(start), magnitude(end));
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), digits);
    // Leading zeros: the low bytes that hold '0', but never the last digit.
    const auto notZero =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digits, _mm_set1_epi8('0'))));
    const auto startZeros = static_cast<unsigned>(__builtin_ctz((notZero & 0xFF) | 0x80));
    const auto endZeros = static_cast<unsigned>(__builtin_ctz((notZero >> 8 & 0xFF) | 0x80));
    const std::uint64_t startDigits = halves[0] >> (8 * startZeros);
    const std::uint64_t endDigits = halves[1] >> (8 * endZeros);
    out[0] = '{';
    out[1] = '-';
    out += start < 0 ? 2 : 1;
    std::memcpy(out, &startDigits, 8);
    out += 8 - startZeros;
    out[0] = '}';
    out[1] = '{';
    out[2] = '-';
    out += end < 0 ? 3 : 2;
    std::memcpy(out, &endDigits, 8);
    out += 8 - endZeros;
    *out++ = '}';
    return out;
}
#endif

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

// The destination form of a matched head whose frames `start` and `end` are
// retimed already: the line's first `keptPrefix` bytes, then `frames` (at
// most 26 bytes, written into `buffer`, which may be written up to its 26th
// byte whatever the frames' length), then the line from `restOffset` on. A
// field without a number is kept from the line as it stands; a line without
// any number is copied whole (frames empty, restOffset 0).
[[gnu::always_inline]] inline RetimedHead FormatRetimed(const LineHead& head, std::int32_t start,
                                                        std::int32_t end, char* buffer) {
    RetimedHead retimed;
    retimed.matched = head.matched;
    if (!head.matched || (!head.startHasDigit && !head.endHasDigit)) return retimed;
    char* out = buffer;
#ifdef __SSE2__
    if (head.startHasDigit && head.endHasDigit && HasEightDigitsAtMost(start) &&
        HasEightDigitsAtMost(end)) {  // the usual line: both frames at once
        out = WriteBracedPair(out, start, end);
        retimed.restOffset = head.restOffset;
        retimed.frames = {buffer, static_cast<std::size_t>(out - buffer)};
        return retimed;
    }
#endif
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

// FormatRetimed of the head's own frames, retimed here.
[[gnu::always_inline]] inline RetimedHead Format(const LineHead& head, const RetimeParams& params,
                                                 Rounding rounding, char* buffer) {
    if (!head.matched) return FormatRetimed(head, 0, 0, buffer);
    // Both frames first: the two divisions then overlap instead of waiting
    // on each other behind the digits of the first.
    const std::int32_t start = Retime(head.startFrame, params, rounding);
    const std::int32_t end = Retime(head.endFrame, params, rounding);
    return FormatRetimed(head, start, end, buffer);
}

}  // namespace tempiro::line_head
