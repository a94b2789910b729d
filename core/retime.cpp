#include "retime.h"

#include <cmath>
#include <limits>

#include "integer_rule.h"
#include "number_rules.h"

namespace tempiro {
namespace {

std::int32_t ClampToFrame(double value) {
    if (std::isnan(value)) return 0;
    // Both bounds are exact doubles; everything strictly between them cuts to a
    // value inside the 32-bit range.
    if (value >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

// Whether the integer rule, having read [begin, cursor), took a digit: it
// consumes white space and a sign before the digits, neither of which is one.
bool EndsWithDigit(const char* begin, const char* cursor) {
    return cursor != begin && integer_rule::DigitValue(cursor[-1]) <= 9;
}

std::int32_t AddWrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Reads the frame field that starts at `begin` (just after its "{") and
// returns the position of the "}" that closes it, or nullptr when none does.
// The integer rule reads only white space, a sign and digits, none of which is
// a brace, so the search for the "}" goes on from where the reading stopped.
// `hasDigit` tells whether the rule found a number at all: a field such as
// "{}" or "{DEFAULT}" is no frame number and is written back as it stands.
const char* ReadField(const char* begin, const char* end, CodePage codePage, std::int32_t& frame,
                      bool& hasDigit) {
    if (codePage.IsDoubleByte()) {
        const std::string_view rest(begin, static_cast<std::size_t>(end - begin));
        const std::size_t close = codePage.FindChar(rest, '}');
        if (close == std::string_view::npos) return nullptr;
        const char* p = begin;
        frame = ReadIntegerAt(p, begin + close);
        hasDigit = EndsWithDigit(begin, p);
        return begin + close;
    }
    const char* p = begin;
    frame = ReadIntegerAt(p, end);
    hasDigit = EndsWithDigit(begin, p);
    while (p != end && *p != '}') ++p;
    return p == end ? nullptr : p;
}

}  // namespace

std::int32_t RetimeFrame(std::int32_t frame, const RetimeParams& params, Rounding rounding) {
    // Divide first, then multiply: the result must match the established
    // arithmetic bit for bit (145 at 29.97 -> 23.976 is 115.99999999999999, so 115).
    const double scaled = static_cast<double>(frame) / params.sourceFps * params.destFps;
    const double whole = rounding == Rounding::Nearest ? std::round(scaled) : scaled;
    return AddWrapping(ClampToFrame(whole), params.frameOffset);
}

LineHead ParseLineHead(std::string_view line, CodePage codePage) {
    LineHead head;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    if (line.empty() || line.front() != '{') return head;
    const char* const startClose =
        ReadField(begin + 1, end, codePage, head.startFrame, head.startHasDigit);
    if (startClose == nullptr || startClose + 1 == end || startClose[1] != '{') return head;
    const char* const endClose =
        ReadField(startClose + 2, end, codePage, head.endFrame, head.endHasDigit);
    if (endClose == nullptr) return head;
    head.matched = true;
    head.endFieldOffset = static_cast<std::size_t>(startClose + 1 - begin);
    head.restOffset = static_cast<std::size_t>(endClose + 1 - begin);
    return head;
}

namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

unsigned DecimalLength(std::uint32_t value) {
    if (value < 100000)
        return value < 100 ? (value < 10 ? 1 : 2) : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    if (value < 10000000) return value < 1000000 ? 6 : 7;
    return value < 100000000 ? 8 : value < 1000000000 ? 9 : 10;
}

// Plain decimal, as "%ld" writes it; called twice per line, so it writes two
// digits at a time from the end instead of using the library's general path.
char* WriteFrame(char* out, std::int32_t frame) {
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
char* WriteBracedFrame(char* out, std::int32_t frame) {
    *out++ = '{';
    out = WriteFrame(out, frame);
    *out++ = '}';
    return out;
}

}  // namespace

std::string_view FormatFramePair(FramePairText& buffer, std::int32_t startFrame,
                                 std::int32_t endFrame) {
    char* const out = WriteBracedFrame(WriteBracedFrame(buffer.data(), startFrame), endFrame);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

RetimedHead RetimeHead(std::string_view line, const RetimeParams& params, CodePage codePage,
                       Rounding rounding, FramePairText& buffer) {
    const LineHead head = ParseLineHead(line, codePage);
    RetimedHead retimed;
    retimed.matched = head.matched;
    // A line without a single frame number ("{}{}", "{a}{b}c") is copied as it is.
    if (!head.matched || (!head.startHasDigit && !head.endHasDigit)) return retimed;
    char* out = buffer.data();
    if (head.startHasDigit)
        out = WriteBracedFrame(out, RetimeFrame(head.startFrame, params, rounding));
    else
        retimed.keptPrefix = head.endFieldOffset;  // "{DEFAULT}" stays as it stands
    if (head.endHasDigit) {
        out = WriteBracedFrame(out, RetimeFrame(head.endFrame, params, rounding));
        retimed.restOffset = head.restOffset;
    } else {
        retimed.restOffset = head.endFieldOffset;  // "{}" goes on with the rest
    }
    retimed.frames = {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
    return retimed;
}

void AppendRetimedLine(std::string& out, std::string_view line, const RetimeParams& params,
                       CodePage codePage, Rounding rounding) {
    FramePairText buffer;
    const RetimedHead head = RetimeHead(line, params, codePage, rounding, buffer);
    if (!head.matched) {
        out.append(line);
        return;
    }
    out.append(line.substr(0, head.keptPrefix));
    out.append(head.frames);
    out.append(line.substr(head.restOffset));
}

std::string RetimeLine(std::string_view line, const RetimeParams& params, CodePage codePage,
                       Rounding rounding) {
    std::string out;
    out.reserve(line.size() + 16);
    AppendRetimedLine(out, line, params, codePage, rounding);
    out += '\n';
    return out;
}

}  // namespace tempiro
