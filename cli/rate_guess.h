#pragma once

#include <optional>
#include <string>

#include "run_settings.h"
#include "subtitle_span.h"

namespace tempiro::cli {

// --from guess: the rate a file was made for, found from where its last
// subtitle ends against the video's length. The candidates are the film
// rates (24000/1001, 24), PAL (25), NTSC (30000/1001, 30) and the file's own
// rate line, in the family it lies within 0.1 % of or alone. A rate fits
// when the last subtitle would end between 85 % of the video and 2 s after
// its end. The members of a family are too close to tell apart by length;
// the rate line's rate is taken when it is one of them, else the one that
// matches the video's kind (24000/1001 for a 24000/1001 video, 24 for a 25
// or 24 one). Exact throughout.
struct GuessedRate {
    Rate rate;         // exact, and a fraction: frames are then scaled exactly
    std::string text;  // as --verbose and --check name it: "24000/1001", "25"
};

// Says on standard error what it found, or why it cannot tell (then
// nothing). `source` is the name as the user typed it; the video has a length.
std::optional<GuessedRate> GuessRate(const SubtitleFile& file, const std::string& source,
                                     const TargetVideo& video);

// Reads the source of `job` and puts the rate it was made for into `settings`.
// Reports and returns false when the file cannot be read or its rate cannot
// be told.
bool GuessSourceRate(const Job& job, RunSettings& settings);

}  // namespace tempiro::cli
