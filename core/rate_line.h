#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "code_page.h"
#include "fraction.h"
#include "retime_params.h"

namespace tempiro {

// A line near the top of a file that declares the film's frame rate, as
// players read it: "{1}{1}23.976", "{0}{0}25", "{1}{}12,500",
// "{1}{1}25.000 movie info: XVID 1.0". libavformat (ffmpeg, mpv) takes such a
// line among the first three non-empty lines as the rate of the whole file,
// so a converted file must declare the destination rate there, or it plays
// at the old one.
struct RateLine {
    double rate = 0;                    // frames per second, from 1 to 1000
    std::optional<Fraction> exactRate;  // the same number exactly, when it fits 64 bits
    std::size_t tailOffset = 0;         // where the text after the rate begins
};

// How many non-empty lines from the top a rate line may be on.
inline constexpr int kRateLineDepth = 3;

// Whether `line` counts among those lines: an empty line, or one of carriage
// returns only, does not.
bool CountsTowardRateLine(std::string_view line);

// The declaration `line` (without its line end and byte-order mark) makes, if
// it makes one: the line rule finds "{start}{end}rest", the start field reads
// 0 or 1 (by the integer rule, so also "{01}", "{ 1}", "{+1}"), the end field
// reads 0 or 1 or holds no digit, and the rest is optional spaces or tabs,
// then digits with an optional '.' or ',' and more digits. Whatever follows
// the number is text ("{1}{1}25fps"). A rate outside 1 to 1000 declares
// nothing: the line is then an ordinary subtitle line.
std::optional<RateLine> ReadRateLine(std::string_view line, CodePage codePage = {});

// A rate as a rate line declares it: rounded half away from zero to three
// decimals, a point as the mark, trailing zeros and point dropped ("23.976",
// "25", "29.97"); from the exact value when there is one. Nothing for a rate
// outside 1 to 1000.
std::optional<std::string> DeclaredRate(double rate, const std::optional<Fraction>& exact = {});

// Appends the rate line `line` rewritten to declare the destination rate of
// `params` (without a line end): "{1}{1}", the rate, then whatever followed
// the old rate, byte for byte. A destination rate outside 1 to 1000 leaves
// the line as it stands.
void AppendRateLine(std::string& out, std::string_view line, const RateLine& rateLine,
                    const RetimeParams& params);

// The rate line a file without one is given on request: "{1}{1}RATE", or
// nothing when the destination rate is outside 1 to 1000.
std::optional<std::string> NewRateLine(const RetimeParams& params);

}  // namespace tempiro
