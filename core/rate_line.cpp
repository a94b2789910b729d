/*
 * Finds, checks and rewrites the line near the top of a file that declares its frame rate.
 * ReadRateLine reuses ParseLineHead to find the two braced fields, then reads the rate after them
 * by hand. DeclaredRate turns the destination rate of the RetimeParams into the text a rate line
 * carries. AppendRateLine and NewRateLine build their output from that text, and fall back to the
 * old line or to nothing when the rate is out of range.
 */
#include "rate_line.h"

#include <charconv>  // locale-independent numbers
#include <cmath>

#include "retime.h"

namespace tempiro {
namespace {

constexpr std::string_view kWrittenFrames = "{1}{1}";
constexpr double kLowestRate = 1;
constexpr double kHighestRate = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

bool Plausible(double rate) { return rate >= kLowestRate && rate <= kHighestRate; }

bool IsZeroOrOne(std::int32_t frame) { return frame == 0 || frame == 1; }

}  // namespace

bool CountsTowardRateLine(std::string_view line) {
    // Only carriage returns count as empty here: "\r\r" finds no other byte and so does not count,
    // but " " does.
    return line.find_first_not_of('\r') != std::string_view::npos;
}

std::optional<RateLine> ReadRateLine(std::string_view line, CodePage codePage) {
    const LineHead head = ParseLineHead(line, codePage);
    if (!head.matched || !head.startHasDigit || !IsZeroOrOne(head.startFrame)) return std::nullopt;
    if (head.endHasDigit && !IsZeroOrOne(head.endFrame)) return std::nullopt;
    std::size_t at = head.restOffset;
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t numberStart = at;
    at = SkipDigits(line, at);
    if (at == numberStart) return std::nullopt;
    // The digits are copied so that a comma mark can become a point for from_chars: "12,500" is
    // read as "12.500", which is 12.5.
    std::string number(line.substr(numberStart, at - numberStart));
    if (at < line.size() && (line[at] == '.' || line[at] == ',')) {
        const std::size_t decimalsEnd = SkipDigits(line, at + 1);
        if (decimalsEnd > at + 1) {  // "25." is 25 with its point
            number += '.';
            number.append(line.substr(at + 1, decimalsEnd - at - 1));
        }
        // The position moves past a bare point too, so for "25.fps" the rate is 25 and the tail is
        // "fps".
        at = decimalsEnd;
    }
    RateLine rateLine;
    const char* const end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, rateLine.rate);
    // The number has digits and at most one point, so any error here is a range error. The 1 to
    // 1000 check turns away "0", "0.5" and "1001".
    if (error != std::errc{} || stop != end || !Plausible(rateLine.rate)) return std::nullopt;
    rateLine.exactRate = ExactDecimal(number.data(), end);
    rateLine.tailOffset = at;
    return rateLine;
}

std::optional<std::string> DeclaredRate(double rate, const std::optional<Fraction>& exact) {
    if (exact) {
        if (!Plausible(exact->Value())) return std::nullopt;
        return DecimalText(*exact, 3);
    }
    if (!Plausible(rate)) return std::nullopt;
    // A double has 53 bits and 1000 needs 10: the product is exact in the
    // 64-bit mantissa of long double, so the rounding is that of the true value.
    return DecimalText(std::llround(static_cast<long double>(rate) * 1000), 3);
}

void AppendRateLine(std::string& out, std::string_view line, const RateLine& rateLine,
                    const RetimeParams& params) {
    const std::optional<std::string> declared = DeclaredRate(params.destFps, params.exactDestFps);
    if (!declared) {
        out.append(line);
        return;
    }
    // The new line always starts "{1}{1}", whatever the old fields held: "{0}{}25 info" becomes
    // "{1}{1}23.976 info".
    out.append(kWrittenFrames);
    out.append(*declared);
    out.append(line.substr(rateLine.tailOffset));
}

std::optional<std::string> NewRateLine(const RetimeParams& params) {
    const std::optional<std::string> declared = DeclaredRate(params.destFps, params.exactDestFps);
    if (!declared) return std::nullopt;
    return std::string(kWrittenFrames) + *declared;
}

}  // namespace tempiro
