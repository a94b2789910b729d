#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code_page.h"
#include "rate_line.h"
#include "retime_params.h"

namespace tempiro::cli {

// One subtitle: a line whose two fields read numbers ("{start}{end}" with a
// digit in the start field). An open end ("{n}{}") ends where it starts.
struct Subtitle {
    std::int64_t line = 0;  // counted from 1, empty lines included
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool endHasDigit = false;
};

// A file's subtitles and its rate line, which is not one of them, read by
// the converter's rules: lines end at LF (a CR before it goes with it), a
// 0x1A byte ends the text, a UTF-8 byte-order mark before the first line is
// not part of it. Nothing is converted here.
struct SubtitleFile {
    std::vector<Subtitle> subtitles;
    std::optional<RateLine> rateLine;
};

SubtitleFile ReadSubtitles(std::string_view text, CodePage codePage);

// The whole of the file `name` ("-": standard input) into `text`; false with
// errno in `error` when it cannot be opened or read.
bool ReadWholeFile(const std::string& name, std::string& text, int& error);

// Where a file's subtitles lie: from the smallest start to the largest end,
// and the frames before frame 0 (start and end fields alike).
struct SubtitleSpan {
    std::int64_t count = 0;
    std::int32_t firstStart = 0;
    std::int32_t lastEnd = 0;
    std::int64_t framesBefore = 0;
    std::int64_t firstLineBefore = 0;  // the line of the first of them; 0 when none
};

// The span of the frames as they stand, or, with `params`, as the conversion
// makes them. Line numbers are reported `lineShift` lower (a scanned
// destination with a rate line put above the source's first line).
SubtitleSpan SpanOf(const SubtitleFile& file, const RetimeParams* params, Rounding rounding,
                    std::int64_t lineShift = 0);

}  // namespace tempiro::cli
