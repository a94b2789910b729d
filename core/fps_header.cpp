/*
 * Recognizes and rewrites the frame-rate declaration a subtitle file's first line may carry.
 * ReadFpsHeader checks the "{1}{1}" prefix, the number and what follows it, and records the rate,
 * the decimal mark and where the tail begins. AppendRewrittenFpsHeader rebuilds the line from that
 * record, so both must be given the same line.
 */
#include "fps_header.h"

#include <charconv>  // locale-independent numbers
#include <cmath>

#include "number_rules.h"

namespace tempiro {
namespace {

constexpr std::string_view kHeaderStart = "{1}{1}";
constexpr double kLowestRate = 1;
constexpr double kHighestRate = 1000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

}  // namespace

std::optional<FpsHeader> ReadFpsHeader(std::string_view line) {
    if (!line.starts_with(kHeaderStart)) return std::nullopt;
    std::size_t at = kHeaderStart.size();
    while (at < line.size() && IsBlank(line[at])) ++at;
    const std::size_t numberStart = at;
    at = SkipDigits(line, at);
    if (at == numberStart) return std::nullopt;
    FpsHeader header;
    // A mark counts only with a digit right after it: in "{1}{1}25." the number ends at the point,
    // which is not white space, so the line declares nothing.
    if (at + 1 < line.size() && (line[at] == '.' || line[at] == ',') && IsDigit(line[at + 1])) {
        header.decimalMark = line[at];
        at = SkipDigits(line, at + 1);
    }
    // The number must end the line or be followed by white space, so "{1}{1}25fps" is refused.
    if (at < line.size() && !IsSpace(line[at])) return std::nullopt;

    // from_chars reads only the point; the comma is the same number.
    std::string number(line.substr(numberStart, at - numberStart));
    // Only one mark was accepted, so the number holds exactly one comma here.
    if (header.decimalMark == ',') number[number.find(',')] = '.';
    const auto [stop, error] =
        std::from_chars(number.data(), number.data() + number.size(), header.rate);
    if (error != std::errc{} || stop != number.data() + number.size()) return std::nullopt;
    if (!std::isfinite(header.rate) || header.rate < kLowestRate || header.rate > kHighestRate)
        return std::nullopt;
    header.tailOffset = at;
    return header;
}

void AppendRewrittenFpsHeader(std::string& out, std::string_view line, const FpsHeader& header,
                              double destFps) {
    std::string rate = FormatShortest15(destFps);
    // The new rate keeps the file's mark: a destination of 29.97 in a file that wrote "23,976"
    // goes out as "29,97".
    if (header.decimalMark == ',') {
        if (const std::size_t point = rate.find('.'); point != std::string::npos) rate[point] = ',';
    }
    out.append(kHeaderStart);
    out.append(rate);
    out.append(line.substr(header.tailOffset));
}

}  // namespace tempiro
