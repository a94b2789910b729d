#pragma once

// A second, deliberately plain statement of what a conversion must produce,
// written from the rules and not from the core's code. The fuzz harnesses and
// the reliability tests compare the core against it byte for byte, so it
// favours obviousness over speed: one byte at a time, no tricks, no shared
// helpers with the core.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tempiro::reference {

// Which bytes start a two-byte character. Every other byte is a character of
// its own; a lead byte takes the byte after it, whatever that byte is.
enum class Charset { SingleByte, ShiftJis, Gbk, Korean, Big5 };

inline bool IsLead(Charset charset, unsigned char b) {
    switch (charset) {
        case Charset::SingleByte:
            return false;
        case Charset::ShiftJis:
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case Charset::Gbk:
        case Charset::Korean:
        case Charset::Big5:
            return b >= 0x81 && b <= 0xFE;
    }
    return false;
}

// Index of the first `wanted` byte at or after `from` that is not the second
// half of a two-byte character; npos when there is none.
inline std::size_t FindCharacter(std::string_view s, char wanted, std::size_t from,
                                 Charset charset) {
    std::size_t i = from;
    while (i < s.size()) {
        if (IsLead(charset, static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == wanted) return i;
        i += 1;
    }
    return std::string_view::npos;
}

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// White space, one optional sign, decimal digits; the rest is ignored. The
// value clamps to the 32-bit range.
inline std::int32_t ReadInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Once the magnitude passes 2^31 it can only clamp, so stop growing it.
    std::int64_t magnitude = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (s[i] - '0');
        ++i;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

// Length of the decimal number at the start of `s` (no white space skipped):
// sign, digits, a point with more digits, an exponent (e, E, d or D, a sign,
// at least one digit). Digits are needed before or after the point.
inline std::size_t DecimalLength(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    std::size_t mantissaEnd = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return mantissaEnd;
    }
    return i;
}

inline std::size_t SkipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    return i;
}

enum class Round { Truncate, Nearest };

// Divide, then multiply, in double; cut to whole frames; a NaN is 0, values
// outside the 32-bit range clamp; the offset is added with wrap-around.
inline std::int32_t Frame(std::int32_t frame, double sourceFps, double destFps, std::int32_t offset,
                          Round round = Round::Truncate) {
    double scaled = static_cast<double>(frame) / sourceFps;
    scaled = scaled * destFps;
    double whole = round == Round::Truncate ? std::trunc(scaled) : std::round(scaled);
    std::int32_t base;
    if (std::isnan(whole)) {
        base = 0;
    } else if (whole >= 2147483647.0) {
        base = 2147483647;
    } else if (whole <= -2147483648.0) {
        base = -2147483647 - 1;
    } else {
        base = static_cast<std::int32_t>(whole);
    }
    std::uint32_t sum = static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(offset);
    return static_cast<std::int32_t>(sum);  // two's complement (C++20)
}

struct Params {
    double sourceFps = 29.97;
    double destFps = 23.976;
    std::int32_t offset = 0;
    Charset charset = Charset::SingleByte;
    Round round = Round::Truncate;
};

// One source line (without its line end) as it goes to the destination,
// without a line end.
inline std::string Line(std::string_view line, const Params& p) {
    std::string unchanged(line);
    if (line.empty() || line[0] != '{') return unchanged;
    std::size_t close1 = FindCharacter(line, '}', 1, p.charset);
    if (close1 == std::string_view::npos) return unchanged;
    std::string_view startField = line.substr(1, close1 - 1);
    std::size_t open2 = close1 + 1;
    if (open2 >= line.size() || line[open2] != '{') return unchanged;
    std::size_t close2 = FindCharacter(line, '}', open2 + 1, p.charset);
    if (close2 == std::string_view::npos) return unchanged;
    std::string_view endField = line.substr(open2 + 1, close2 - open2 - 1);
    // A field with no digit after its white space and sign holds no frame
    // number and is written back exactly as it stands, braces included.
    auto field = [&](std::string_view text) {
        std::size_t i = SkipSpace(text);
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i >= text.size() || !IsDigit(text[i])) return "{" + std::string(text) + "}";
        return "{" +
               std::to_string(Frame(ReadInt(text), p.sourceFps, p.destFps, p.offset, p.round)) +
               "}";
    };
    std::string out = field(startField) + field(endField);
    out.append(line.substr(close2 + 1));
    return out;
}

struct FileResult {
    std::string bytes;                   // what the destination holds
    std::vector<std::int32_t> progress;  // every ShowProgress value, in order
};

// A whole source file as it goes to the destination.
inline FileResult File(std::string_view source, const Params& p) {
    FileResult result;
    // A Ctrl-Z ends the input.
    std::size_t eof = source.find('\x1A');
    if (eof != std::string_view::npos) source = source.substr(0, eof);

    // Cut into lines: each LF ends one, a CR right before it goes with it, and
    // a last line without an LF still counts unless it is empty.
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\n') {
            std::size_t end = i;
            if (end > begin && source[end - 1] == '\r') --end;
            lines.push_back(source.substr(begin, end - begin));
            begin = i + 1;
        }
    }
    if (begin < source.size()) lines.push_back(source.substr(begin));

    std::int32_t counter = 1;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (counter < 2147483647) ++counter;
        result.progress.push_back(counter);
        std::string_view line = lines[n];
        // A UTF-8 byte-order mark at the very start is kept as it is; what
        // follows it on the first line is retimed.
        if (n == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") {
            result.bytes += "\xEF\xBB\xBF";
            line.remove_prefix(3);
        }
        result.bytes += Line(line, p);
        result.bytes += "\r\n";
    }
    return result;
}

}  // namespace tempiro::reference
