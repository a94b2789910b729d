#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "code_page.h"
#include "retime_params.h"

namespace tempiro {

// Scales one frame number from the source rate to the destination rate:
// divide by sourceFps, multiply by destFps (in that order, in double), cut to
// a whole frame, then add frameOffset with 32-bit wrap-around. A result that is
// not a number becomes 0; one beyond the 32-bit range clamps to it.
std::int32_t RetimeFrame(std::int32_t frame, const RetimeParams& params,
                         Rounding rounding = Rounding::Truncate);

// Where the two frame fields of a line are: "{start}{end}rest". `matched` is
// false for a line of any other layout, which is copied through unchanged. A
// field in which the integer rule finds no digit ("{}", "{DEFAULT}", "{ -}")
// holds no frame number: its frame reads 0 and `...HasDigit` is false.
struct LineHead {
    bool matched = false;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    bool startHasDigit = false;
    bool endHasDigit = false;
    std::size_t endFieldOffset = 0;  // index of the second "{"
    std::size_t restOffset = 0;      // index of the first byte after the second "}"
};

LineHead ParseLineHead(std::string_view line, CodePage codePage = {});

// Room for "{-2147483648}{-2147483648}".
using FramePairText = std::array<char, 32>;

// Writes "{start}{end}" in plain decimal into `buffer` and returns that text.
std::string_view FormatFramePair(FramePairText& buffer, std::int32_t startFrame,
                                 std::int32_t endFrame);

// The destination form of a line's head. The output line is the line's first
// `keptPrefix` bytes, then `frames`, then the line from `restOffset` on. For a
// line of the "{start}{end}rest" layout `frames` holds each retimed field
// ("{start}", "{end}", written into `buffer`); a field without a number is not
// in it but kept from the line as it stands. For any other line, and for one
// whose fields hold no number at all, the line is copied unchanged (`frames`
// empty, `restOffset` 0); `matched` still tells the layout apart.
struct RetimedHead {
    bool matched = false;
    std::size_t keptPrefix = 0;
    std::string_view frames;
    std::size_t restOffset = 0;
};

RetimedHead RetimeHead(std::string_view line, const RetimeParams& params, CodePage codePage,
                       Rounding rounding, FramePairText& buffer);

// Appends the destination form of one source line (given without its line end)
// to `out`, without a line end of its own.
void AppendRetimedLine(std::string& out, std::string_view line, const RetimeParams& params,
                       CodePage codePage = {}, Rounding rounding = Rounding::Truncate);

// The destination form of one source line, ending with "\n".
std::string RetimeLine(std::string_view line, const RetimeParams& params, CodePage codePage = {},
                       Rounding rounding = Rounding::Truncate);

}  // namespace tempiro
