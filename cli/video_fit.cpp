/*
 * After a conversion, reads the subtitles back and warns when, in seconds at the target video's
 * rate, the last end lies more than 2 s past the video's end or before its half, or when frames
 * fall before frame 0. ReportFit checks that a video with a length is set, gets the span from
 * ConvertedSpan (the destination as written, or the source retimed with RunParams), judges it with
 * FitOf, and reports through ReportFailure.
 */
#include "video_fit.h"

#include <sys/stat.h>

#include <cstdio>

#include "clock_time.h"
#include "exact_seconds.h"
#include "messages.h"
#include "run_report.h"

namespace tempiro::cli {
namespace {

constexpr Fraction kLateness{2, 1};  // seconds past the video's end that still fit

bool IsRegularFile(const std::string& name) {
    // Standard streams ("-"), names stat cannot reach and anything that is not a regular file
    // cannot be read again.
    struct stat status {};
    return name != "-" && stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void Note(const Job& job, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", JobHeading(job).c_str(), text.c_str());
}

// Whether the run put a rate line above the source's first line.
bool InsertedRateLine(const RunSettings& settings, const ConvertOutcome& outcome) {
    // Only then does the destination hold one more line than the source: insertion was asked for,
    // the source had no rate line, and the parameters yield one.
    return settings.options.insertRateLine && outcome.statistics.rateLineNumber == 0 &&
           NewRateLine(settings.params).has_value();
}

// The parameters the run converted with: a rate line's rate, when it gave it.
RetimeParams RunParams(const RunSettings& settings, const SubtitleFile& file) {
    // Without reading the rate from the header, or with no rate line in the file, the run used the
    // settings' parameters as they are.
    if (!settings.options.sourceRateFromHeader || !file.rateLine) return settings.params;
    RunSettings asRun = settings;
    asRun.sourceRate = Rate{file.rateLine->rate, file.rateLine->exactRate, false};
    SettleScaling(asRun);
    // The given offset is put back over whatever SettleScaling leaves in asRun.
    asRun.params.frameOffset = settings.params.frameOffset;
    return asRun.params;
}

// The converted span, read again from the destination or the source; nothing
// when neither can be read again.
std::optional<SubtitleSpan> ConvertedSpan(const Job& job, const RunSettings& settings,
                                          const ConvertOutcome& outcome) {
    const bool fromDest = IsRegularFile(job.dest);
    if (!fromDest && !IsRegularFile(job.source)) return std::nullopt;
    std::string text;
    int error = 0;
    if (!ReadWholeFile(fromDest ? job.dest : job.source, text, error)) return std::nullopt;
    const SubtitleFile file = ReadSubtitles(text, settings.options.codePage);
    // The destination already holds converted frames, so it is measured without params; a shift of
    // 1 reports its lines at the source's numbers.
    if (fromDest)
        return SpanOf(file, nullptr, settings.options.rounding,
                      InsertedRateLine(settings, outcome) ? 1 : 0);
    const RetimeParams params = RunParams(settings, file);
    return SpanOf(file, &params, settings.options.rounding);
}

// With --map no rate was assumed, and --from guess cannot go with it: the
// pairs are what to look at.
void WarnLength(const Job& job, const RunSettings& settings, const Fit& fit) {
    const std::string source = SourceName(job.source);
    const std::string advice =
        settings.map ? "check --map"
                     : "was " + source + " made for another rate? (--from guess finds out)";
    ReportFailure("warning: the last subtitle of " + source + " ends at " + ClockText(fit.lastEnd) +
                  ", " + ClockText(fit.gap) + (fit.late ? " after '" : " before '") +
                  settings.targetVideo->name + "' ends; " + advice);
}

}  // namespace

Fit FitOf(const SubtitleSpan& span, const TargetVideo& video) {
    const Fraction length = video.length.value_or(Fraction{});
    Fit fit;
    fit.firstStart = SecondsAt(span.firstStart, video.rate);
    fit.lastEnd = SecondsAt(span.lastEnd, video.rate);
    // E.g. a 100 s video: a last end at 103 s is late with a gap of 3 s; at 40 s, twice it (80 s)
    // is under 100, so early with a gap of 60 s; at 101 s neither.
    fit.late = Compare(fit.lastEnd, Plus(length, kLateness)) > 0;
    fit.early = Compare(Times(fit.lastEnd, Fraction{2, 1}), length) < 0;
    fit.gap = fit.late ? Minus(fit.lastEnd, length) : Minus(length, fit.lastEnd);
    if (fit.late) {
        fit.verdict = FitVerdict::Late;
    } else if (fit.early) {
        fit.verdict = FitVerdict::Early;
    } else if (span.framesBefore > 0) {
        fit.verdict = FitVerdict::BeforeStart;
    }
    return fit;
}

void ReportFit(const Job& job, const RunSettings& settings, const ConvertOutcome& outcome) {
    if (!settings.targetVideo || outcome.status != ConvertStatus::Converted) return;
    const TargetVideo& video = *settings.targetVideo;
    if (!video.length) {
        if (settings.verbose)
            Note(job, "not checked against '" + video.name + "': it does not say how long it is");
        return;
    }
    const std::optional<SubtitleSpan> span = ConvertedSpan(job, settings, outcome);
    if (!span) {
        if (settings.verbose)
            Note(job, "not checked against '" + video.name + "': there is no file to read again");
        return;
    }
    // With no subtitles there is no last end to judge, so nothing is warned.
    if (span->count == 0) return;
    const Fit fit = FitOf(*span, video);
    // The length warning and the before-start warning are independent; one run can print both.
    if (fit.late || fit.early) WarnLength(job, settings, fit);
    if (span->framesBefore > 0) {
        const bool one = span->framesBefore == 1;
        ReportFailure("warning: " + std::to_string(span->framesBefore) +
                      (one ? " frame of " : " frames of ") + SourceName(job.source) +
                      (one ? " falls" : " fall") + " before the start of '" + video.name +
                      "' (the first on line " + std::to_string(span->firstLineBefore) +
                      "); check --offset");
    }
}

}  // namespace tempiro::cli
