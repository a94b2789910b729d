#pragma once

#include <string>

#include "convert_file.h"
#include "run_settings.h"
#include "subtitle_span.h"

namespace tempiro::cli {

// How a file's converted subtitles lie against the video they are for. The
// same three tests serve the warning after a conversion and --check: the
// last subtitle ends more than 2 s after the video (late), before its half
// (early), or a frame falls before frame 0.
enum class FitVerdict { Fits, Late, Early, BeforeStart };

struct Fit {
    FitVerdict verdict = FitVerdict::Fits;  // the first test that fails
    bool late = false;
    bool early = false;
    Fraction firstStart;  // seconds, at the video's rate
    Fraction lastEnd;
    Fraction gap;  // how far the last end is from the video's end, either way
};

// `span` in destination frames; the video must have a length.
Fit FitOf(const SubtitleSpan& span, const TargetVideo& video);

// After a conversion with --to-video: warns on standard error when the
// result does not fit the video. The destination is read again when it is a
// file, else the source with the same parameters; with two standard streams,
// or a video without a length, nothing is checked (--verbose says so).
void ReportFit(const Job& job, const RunSettings& settings, const ConvertOutcome& outcome);

}  // namespace tempiro::cli
