#pragma once

// A second, deliberately plain statement of what a conversion must produce,
// written from the rules and not from the core's code. The fuzz harnesses and
// the reliability tests compare the core against it byte for byte, so it
// favours obviousness over speed: a field read a byte at a time, no tricks,
// no shared helpers with the core. It only avoids memory it need not take,
// because the fuzzer checks every input against it.

#include <charconv>  // frame numbers without a string each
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
    bool rateFromRateLine = false;  // the rate line's rate is the source rate
    bool insertRateLine = false;    // a file without a rate line gets one
};

// One source line (without its line end) as it goes to the destination,
// without a line end, appended to `out`.
inline void AppendLine(std::string& out, std::string_view line, const Params& p) {
    const auto unchanged = [&] { out.append(line); };
    if (line.empty() || line[0] != '{') return unchanged();
    std::size_t close1 = FindCharacter(line, '}', 1, p.charset);
    if (close1 == std::string_view::npos) return unchanged();
    std::string_view startField = line.substr(1, close1 - 1);
    std::size_t open2 = close1 + 1;
    if (open2 >= line.size() || line[open2] != '{') return unchanged();
    std::size_t close2 = FindCharacter(line, '}', open2 + 1, p.charset);
    if (close2 == std::string_view::npos) return unchanged();
    std::string_view endField = line.substr(open2 + 1, close2 - open2 - 1);
    // A field with no digit after its white space and sign holds no frame
    // number and is written back exactly as it stands, braces included.
    auto field = [&](std::string_view text) {
        std::size_t i = SkipSpace(text);
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        out += '{';
        if (i >= text.size() || !IsDigit(text[i])) {
            out.append(text);
        } else {
            char digits[12];  // "-2147483648"
            const std::int32_t frame =
                Frame(ReadInt(text), p.sourceFps, p.destFps, p.offset, p.round);
            out.append(digits, std::to_chars(digits, digits + sizeof digits, frame).ptr);
        }
        out += '}';
    };
    field(startField);
    field(endField);
    out.append(line.substr(close2 + 1));
}

inline std::string Line(std::string_view line, const Params& p) {
    std::string out;
    AppendLine(out, line, p);
    return out;
}

// The rate a rate line declares, if `line` is one: "{0 or 1}{0 or 1, or no
// digit}", blanks, digits, an optional '.' or ',' with digits, anything; the
// rate from 1 to 1000. `tail` is where what follows the rate begins.
inline bool RateLineRate(std::string_view line, Charset charset, double& rate, std::size_t& tail) {
    if (line.empty() || line[0] != '{') return false;
    const std::size_t close1 = FindCharacter(line, '}', 1, charset);
    if (close1 == std::string_view::npos || close1 + 1 >= line.size() || line[close1 + 1] != '{')
        return false;
    const std::size_t close2 = FindCharacter(line, '}', close1 + 2, charset);
    if (close2 == std::string_view::npos) return false;
    auto hasDigit = [](std::string_view field) {
        std::size_t i = SkipSpace(field);
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
        return i < field.size() && IsDigit(field[i]);
    };
    const std::string_view start = line.substr(1, close1 - 1);
    const std::string_view end = line.substr(close1 + 2, close2 - close1 - 2);
    if (!hasDigit(start) || (ReadInt(start) != 0 && ReadInt(start) != 1)) return false;
    if (hasDigit(end) && ReadInt(end) != 0 && ReadInt(end) != 1) return false;
    std::size_t i = close2 + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const auto digitsFrom = [&](std::size_t from) {
        std::size_t to = from;
        while (to < line.size() && IsDigit(line[to])) ++to;
        return line.substr(from, to - from);
    };
    const std::string_view whole = digitsFrom(i);
    if (whole.empty()) return false;
    i += whole.size();
    std::string_view decimals;
    if (i < line.size() && (line[i] == '.' || line[i] == ',')) {
        decimals = digitsFrom(i + 1);
        i += 1 + decimals.size();
    }
    // strtod would follow the locale's decimal mark; count the value by hand.
    long double value = 0;
    for (const char c : whole) value = value * 10 + (c - '0');
    long double scale = 1;
    for (const char c : decimals) {
        scale /= 10;
        value += (c - '0') * scale;
    }
    if (!(value >= 1 && value <= 1000)) return false;
    rate = static_cast<double>(value);
    tail = i;
    return true;
}

// "{1}{1}" and `rate` with at most three decimals, rounded half away from
// zero; empty for a rate outside 1 to 1000.
inline std::string WrittenRateLine(double rate) {
    if (!(rate >= 1 && rate <= 1000)) return "";
    const auto thousandths =
        static_cast<long long>(std::floor(static_cast<long double>(rate) * 1000 + 0.5L));
    std::string text = "{1}{1}" + std::to_string(thousandths / 1000);
    std::string decimals = std::to_string(1000 + thousandths % 1000).substr(1);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) text += "." + decimals;
    return text;
}

struct FileResult {
    std::string bytes;                   // what the destination holds
    std::vector<std::int32_t> progress;  // every ShowProgress value, in order
};

// A source file's lines one after another: each LF ends one, a CR right
// before it goes with it, and a last line without an LF still counts unless
// it is empty. A UTF-8 byte-order mark at the very start is not part of the
// first line's text (it is kept as it is; what follows it is converted), but
// it counts in that line's size as read.
class Lines {
public:
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

    explicit Lines(std::string_view source) : source_(source) {}

    struct Line {
        std::string_view text;  // without the line end
        std::size_t rawSize;    // as read: with the CR before the LF and the mark
    };

    bool Next(Line& line) {
        if (begin_ >= source_.size()) return false;
        std::size_t lf = source_.find('\n', begin_);
        std::size_t end = lf == std::string_view::npos ? source_.size() : lf;
        line.rawSize = end - begin_;
        if (lf != std::string_view::npos && end > begin_ && source_[end - 1] == '\r') --end;
        line.text = source_.substr(begin_, end - begin_);
        if (begin_ == 0 && source_.substr(0, 3) == kByteOrderMark) line.text.remove_prefix(3);
        begin_ = lf == std::string_view::npos ? source_.size() : lf + 1;
        return true;
    }

private:
    std::string_view source_;
    std::size_t begin_ = 0;
};

// Where the rate lines are: those of the first three lines that are not
// empty (nor carriage returns only) that declare a rate; the first is the
// file's. Until it is found the search looks no further than 64 KiB: the
// lines before a line (each counted with one byte for its end) and the line
// itself as read; after it, each line on its own.
struct RateLines {
    struct At {
        std::size_t line;  // its index among the file's lines
        std::size_t tail;  // where what follows its rate begins
    };
    At at[3];
    std::size_t count = 0;
    double declared = 0;  // the first one's rate

    static RateLines Find(std::string_view source, Charset charset) {
        RateLines found;
        Lines lines(source);
        Lines::Line line;
        std::size_t looked = 0;
        for (std::size_t n = 0, counted = 0; counted < 3 && lines.Next(line); ++n) {
            if (looked + line.rawSize > 64 * 1024) break;
            if (found.count == 0) looked += line.text.size() + 1;
            if (line.text.find_first_not_of('\r') == std::string_view::npos) continue;
            ++counted;
            double rate = 0;
            std::size_t tail = 0;
            if (RateLineRate(line.text, charset, rate, tail)) {
                if (found.count == 0) found.declared = rate;
                found.at[found.count++] = {n, tail};
                looked = 0;
            }
        }
        return found;
    }
};

// A whole source file as it goes to the destination, into `result`, whose
// memory is used again: what it held before is dropped.
inline void File(std::string_view source, const Params& p, FileResult& result) {
    // A Ctrl-Z ends the input.
    std::size_t eof = source.find('\x1A');
    if (eof != std::string_view::npos) source = source.substr(0, eof);

    const RateLines rateLines = RateLines::Find(source, p.charset);
    Params params = p;
    if (rateLines.count != 0 && p.rateFromRateLine) params.sourceFps = rateLines.declared;
    const std::string writtenRateLine = WrittenRateLine(p.destFps);

    result.bytes.clear();
    result.progress.clear();
    // Room for the usual growth (CR LF line ends, longer frame numbers).
    result.bytes.reserve(source.size() + source.size() / 2 + 64);
    if (source.substr(0, 3) == Lines::kByteOrderMark) result.bytes += Lines::kByteOrderMark;
    if (rateLines.count == 0 && p.insertRateLine && !writtenRateLine.empty()) {
        result.bytes += writtenRateLine;
        result.bytes += "\r\n";
    }
    std::int32_t counter = 1;
    std::size_t nextRateLine = 0;
    Lines lines(source);
    Lines::Line line;
    for (std::size_t n = 0; lines.Next(line); ++n) {
        if (counter < 2147483647) ++counter;
        result.progress.push_back(counter);
        const bool rateLine =
            nextRateLine < rateLines.count && rateLines.at[nextRateLine].line == n;
        if (rateLine && !writtenRateLine.empty()) {
            result.bytes += writtenRateLine;
            result.bytes.append(line.text.substr(rateLines.at[nextRateLine].tail));
        } else if (rateLine) {
            result.bytes.append(line.text);
        } else {
            AppendLine(result.bytes, line.text, params);
        }
        if (rateLine) ++nextRateLine;
        result.bytes += "\r\n";
    }
}

inline FileResult File(std::string_view source, const Params& p) {
    FileResult result;
    File(source, p, result);
    return result;
}

}  // namespace tempiro::reference
