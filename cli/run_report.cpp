#include "run_report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "messages.h"
#include "number_rules.h"
#include "rate_line.h"

namespace tempiro::cli {
namespace {

// Names as the user typed them, the standard streams by what they are.
std::string PlainName(const std::string& path, const char* standardName) {
    return path == "-" ? standardName : path;
}

std::string Lines(std::int64_t count) {
    return GroupedCount(count) + (count == 1 ? " line" : " lines");
}

// The rate the lines were converted from: the one the file declared, as this
// program read it, or else the one the user gave (or the default).
std::string SourceRateText(const RunSettings& settings, const RunStatistics& statistics) {
    if (!statistics.rateFromHeader) return settings.sourceRateText;
    return FormatShortest15(statistics.sourceFps) + " (line " +
           std::to_string(statistics.rateLineNumber) + ")";
}

// A rate as the rate line writes it; one outside its range as typed.
std::string RateLineText(double rate, const std::optional<Fraction>& exact) {
    return DeclaredRate(rate, exact).value_or(FormatShortest15(rate));
}

// The file says it was made for another rate than the one it was converted
// from: players that read the rate line would have played it at that rate.
bool DeclaresAnotherRate(const RunStatistics& statistics) {
    if (statistics.rateLineNumber == 0 || statistics.rateFromHeader) return false;
    return std::fabs(statistics.declaredFps - statistics.sourceFps) >
           0.001 * std::fabs(statistics.sourceFps);
}

// "x.sub -> y.sub: 1,234 lines, 1,200 retimed, 25 -> 24000/1001 fps, offset 0";
// with --map the map stands where the rates and the offset would:
// "x.sub -> y.sub: 1,234 lines, 1,200 retimed, map 100->80, 1100->880 (x0.8, +0)"
std::string VerboseLine(const Job& job, const RunSettings& settings,
                        const RunStatistics& statistics) {
    const std::string conversion = settings.map ? settings.mapText
                                                : SourceRateText(settings, statistics) + " -> " +
                                                      settings.destRateText + " fps, offset " +
                                                      std::to_string(settings.params.frameOffset);
    return JobHeading(job) + ": " + Lines(statistics.linesRead) + ", " +
           GroupedCount(statistics.linesRetimed) + " retimed, " + conversion;
}

}  // namespace

std::string JobHeading(const Job& job) {
    return PlainName(job.source, "standard input") + " -> " +
           PlainName(job.dest, "standard output");
}

void ReportRun(const Job& job, const RunSettings& settings, const ConvertOutcome& outcome) {
    if (outcome.status != ConvertStatus::Converted) return;
    const RunStatistics& statistics = outcome.statistics;
    // ReportFailure's one prefixed line on standard error; these do not change the exit status.
    if (settings.readFpsHeader && !settings.sourceRateGiven && !statistics.rateFromHeader) {
        ReportFailure(SourceName(job.source) + " declares no frame rate; converting from " +
                      settings.sourceRateText);
    }
    if (!settings.map && DeclaresAnotherRate(statistics)) {
        ReportFailure("warning: " + SourceName(job.source) + " declares " +
                      RateLineText(statistics.declaredFps, {}) + " fps but was converted from " +
                      RateLineText(settings.sourceRate.value, settings.sourceRate.exact) +
                      " (--fps-header takes the file's own rate)");
    }
    if (statistics.linesRead > 0 && statistics.linesRetimed == 0) {
        ReportFailure("warning: no line of " + SourceName(job.source) +
                      " starts with {start}{end}; copied unchanged");
    }
    if (settings.verbose) {
        const std::string line = VerboseLine(job, settings, statistics);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

}  // namespace tempiro::cli
