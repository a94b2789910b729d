/*
 * Checks each source against the --to-video video without writing anything. PlanChecks refuses
 * command lines that cannot be checked, and RunChecks then runs Check once per source, each on its
 * own copy of the settings. Check reads the whole file and parses its subtitles. It settles the
 * source rate: guessed from the video, taken from the file's rate line, or left as given. It then
 * measures the span after retiming and prints one line with the fit verdict. Every source is
 * checked even after one fails, and the exit code covers them all.
 */
#include "fit_check.h"

#include <cstdio>

#include "clock_time.h"
#include "exact_seconds.h"
#include "messages.h"
#include "number_rules.h"
#include "rate_guess.h"
#include "subtitle_span.h"
#include "video_fit.h"

namespace tempiro::cli {
namespace {

// The source rate the conversion would take for `file`, into `settings`.
bool SettleSourceRate(const SubtitleFile& file, const std::string& source, RunSettings& settings) {
    // This dereferences targetVideo, so a guess depends on the video being set whenever a check
    // runs; a failed guess ends this source's check as not fitting.
    if (settings.guessSourceRate) {
        const auto guessed = GuessRate(file, source, *settings.targetVideo);
        if (!guessed) return false;
        settings.sourceRate = guessed->rate;
        settings.sourceRateText = guessed->text;
    } else if (settings.readFpsHeader && !settings.sourceRateGiven && file.rateLine) {
        settings.sourceRate = Rate{file.rateLine->rate, file.rateLine->exactRate, false};
        settings.sourceRateText = FormatShortest15(file.rateLine->rate);
    }
    // Scaling is settled on every path, including when neither branch changed the rate, so params
    // always match the final source rate.
    SettleScaling(settings);
    return true;
}

std::string Verdict(const Fit& fit, const SubtitleSpan& span) {
    switch (fit.verdict) {
        case FitVerdict::Fits:
            return "fits";
        case FitVerdict::Late:
            return "does not fit (ends " + ClockText(fit.gap) + " after the video)";
        case FitVerdict::Early:
            return "does not fit (ends " + ClockText(fit.gap) + " before the video ends)";
        // Subtitles before the start are reported in frames from the span, not as a time gap.
        case FitVerdict::BeforeStart:
            return "does not fit (" + GroupedCount(span.framesBefore) +
                   (span.framesBefore == 1 ? " frame" : " frames") + " before the start)";
    }
    // Reached only for a verdict outside the four cases, which gives an empty text.
    return {};
}

void Say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// One source's line; whether it fits.
bool Check(const std::string& source, RunSettings settings) {
    std::string text;
    int error = 0;
    if (!ReadWholeFile(source, text, error)) {
        ReportFailure("cannot open source " + SourceName(source) + ": " +
                      OpenReason(error, Opening::ForReading));
        return false;
    }
    const std::string name = source == "-" ? "standard input" : source;
    const SubtitleFile file = ReadSubtitles(text, settings.options.codePage);
    // A file with no subtitles still gets its own line on standard output and counts as not
    // fitting.
    if (file.subtitles.empty()) {
        Say(name + ": no subtitles");
        return false;
    }
    // The settings are a copy, so a rate settled for one source never carries over to the next.
    if (!SettleSourceRate(file, source, settings)) return false;
    // The span is measured with the params just settled, so it shows where the subtitles would lie
    // after conversion.
    const SubtitleSpan span = SpanOf(file, &settings.params, settings.options.rounding);
    const TargetVideo& video = *settings.targetVideo;
    const Fit fit = FitOf(span, video);
    Say(name + ": " + GroupedCount(span.count) +
        (span.count == 1 ? " subtitle, " : " subtitles, ") + ClockText(fit.firstStart) + " to " +
        ClockText(fit.lastEnd) + " at " + settings.sourceRateText + " fps; " + video.name +
        " lasts " + ClockText(*video.length) + " at " + FractionText(video.rate) +
        " fps: " + Verdict(fit, span));
    return fit.verdict == FitVerdict::Fits;
}

}  // namespace

std::optional<std::vector<std::string>> PlanChecks(const CommandLine& line) {
    const char* refusal = nullptr;
    if (!line.toVideo) {
        refusal = "--check needs --to-video: it measures the files against that video";
    } else if (line.outputDir) {
        refusal = "--check writes nothing: --output-dir cannot be given";
    } else if (!line.maps.empty()) {
        refusal = "--check and --map cannot both be given";
    } else if (line.files.empty()) {
        refusal = "expected at least one SOURCE with --check";
    }
    // Only the first refusal that applies is reported. The files are returned as typed, "-"
    // included.
    if (refusal != nullptr) {
        ReportUsageError(refusal);
        return std::nullopt;
    }
    return line.files;
}

int RunChecks(const std::vector<std::string>& sources, const RunSettings& settings) {
    bool allFit = true;
    // Check is called before the &&, so every source is still checked and printed after one has
    // failed.
    for (const std::string& source : sources) allFit = Check(source, settings) && allFit;
    // Standard output is flushed before the exit code is returned, so every verdict line is out.
    std::fflush(stdout);
    return allFit ? kExitConverted : kExitFailed;
}

}  // namespace tempiro::cli
