#pragma once

// The field rule a frame or a line at a time, on the same code the engine
// runs (line_head.h). RetimeFrame and ParseLineHead serve the program as well
// (the rate line, the companion's reading of a file's subtitles); the
// line-at-a-time functions (RetimeHead, AppendRetimedLine, RetimeLine,
// FormatFramePair) serve the tests, the fuzzers and the benchmarks. A run
// does not call them: the engine (convert_engine.h) converts whole blocks.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "code_page.h"
#include "line_head_types.h"
#include "retime_params.h"

namespace tempiro {

// Scales one frame number from the source rate to the destination rate:
// divide by sourceFps, multiply by destFps (in that order, in double), cut to
// a whole frame, then add frameOffset with 32-bit wrap-around. A result that is
// not a number becomes 0; one beyond the 32-bit range clamps to it.
std::int32_t RetimeFrame(std::int32_t frame, const RetimeParams& params,
                         Rounding rounding = Rounding::Truncate);

// Where the two frame fields of `line` are (line_head_types.h).
LineHead ParseLineHead(std::string_view line, CodePage codePage = {});

// Room for "{-2147483648}{-2147483648}".
using FramePairText = std::array<char, 32>;

// Writes "{start}{end}" in plain decimal into `buffer` and returns that text.
std::string_view FormatFramePair(FramePairText& buffer, std::int32_t startFrame,
                                 std::int32_t endFrame);

// The destination form of the line's head, the retimed fields written into
// `buffer` (line_head_types.h).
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
