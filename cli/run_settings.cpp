/*
 * Turns a parsed command line into checked run settings and a list of source-to-destination jobs.
 * ResolveSettings parses each option in turn, stops at the first bad one after a single usage
 * error, and fills RunSettings, with SettleScaling deriving the retiming parameters from the two
 * rates whenever a rate is set or changed. PlanJobs pairs SOURCE with DEST, or sends every source
 * into --output-dir under its own file name, refusing two sources that would share a destination.
 */
#include "run_settings.h"

#include <filesystem>
#include <unordered_map>

#include "locale_code_page.h"
#include "messages.h"
#include "strict_numbers.h"

namespace tempiro::cli {
namespace {

std::optional<Rate> RateOption(const char* option, const std::string& text) {
    auto rate = ParseRate(text);
    if (!rate) {
        ReportUsageError(std::string{"invalid "} + option + " value '" + text +
                         "': a frame rate is a non-zero number such as 23.976 or a fraction "
                         "such as 24000/1001");
    }
    return rate;
}

std::optional<std::int32_t> Offset(const std::string& text) {
    auto offset = ParseOffset(text);
    if (!offset) {
        ReportUsageError("invalid --offset value '" + text +
                         "': an offset is a whole number of frames from -2147483648 to 2147483647");
    }
    return offset;
}

// Without --encoding the locale's code page is used and nothing can fail; a named one must be
// known to CodePage::Lookup, whose refusal text is shown.
std::optional<CodePage> Encoding(const std::optional<std::string>& name) {
    if (!name) return LocaleCodePage();
    CodePageLookup lookup = CodePage::Lookup(*name);
    if (!lookup.codePage) ReportUsageError("--encoding " + *name + ": " + lookup.refusal);
    return lookup.codePage;
}

// Not given: 0, as many as the machine has cores.
std::optional<unsigned> Threads(const std::optional<std::string>& text) {
    if (!text) return 0u;
    // ParseOffset does the strict whole-number reading, so '+8' is 8, while '0', '65' and '8.0'
    // are refused.
    const auto threads = ParseOffset(*text);
    if (threads && *threads >= 1 && *threads <= 64) return static_cast<unsigned>(*threads);
    ReportUsageError("invalid --threads value '" + *text + "': a number of threads from 1 to 64");
    return std::nullopt;
}

// --from guess compares a file with its video, which must be named and read.
bool GuessAllowed(const CommandLine& line) {
    const char* refusal = nullptr;
    if (!line.toVideo) {
        refusal =
            "--from guess needs --to-video: it compares where the last subtitle ends "
            "with the length of that video";
    } else if (!line.check && !line.outputDir && !line.files.empty() && line.files[0] == "-") {
        // --output-dir refuses it anyway; --check reads each file once.
        refusal = "--from guess cannot convert standard input (-): the file is read twice";
    }
    if (refusal != nullptr) ReportUsageError(refusal);
    return refusal == nullptr;
}

}  // namespace

std::optional<RunSettings> ResolveSettings(const CommandLine& line) {
    // Guess is recognised only in a build with video rates; otherwise the --from text is parsed as
    // a rate like any other.
    const bool guess = TEMPIRO_VIDEO_RATES && line.from == kGuessRate;
    if (guess && !GuessAllowed(line)) return std::nullopt;
    std::optional<FrameMapRequest> map;
    if (!line.maps.empty() && !(map = ReadFrameMap(line))) return std::nullopt;
    const auto from =
        RateOption("--from", guess ? std::string{kDefaultSourceRate}
                                   : line.from.value_or(std::string{kDefaultSourceRate}));
    if (!from) return std::nullopt;
    const auto to = RateOption("--to", line.to);
    if (!to) return std::nullopt;
    const auto offset = Offset(line.offset);
    if (!offset) return std::nullopt;
    const auto codePage = Encoding(line.encoding);
    if (!codePage) return std::nullopt;
    const auto threads = Threads(line.threads);
    if (!threads) return std::nullopt;

    RunSettings settings;
    settings.sourceRate = *from;
    settings.destRate = *to;
    settings.params.frameOffset = *offset;
    SettleScaling(settings);
    // Any --from, guess included, counts as given, so a file's rate header never overrides it and
    // ReportRun does not report a missing declaration.
    settings.sourceRateGiven = line.from.has_value();
    settings.readFpsHeader = line.fpsHeader;
    // With --from guess this holds the text as typed until GuessSourceRate replaces it with the
    // guessed rate's name.
    settings.sourceRateText = line.from.value_or(std::string{kDefaultSourceRate});
    settings.destRateText = line.to;
    settings.verbose = line.verbose;
    settings.options.codePage = *codePage;
    settings.options.rounding = line.round ? Rounding::Nearest : Rounding::Truncate;
    settings.options.insertRateLine = line.writeFpsHeader;
    settings.options.threads = *threads;
    settings.guessSourceRate = guess;
    settings.map = map;
    // A time in the map needs the video's rate, which comes later.
    if (map && !line.toVideo && !SettleFrameMap(settings)) return std::nullopt;
    return settings;
}

void SettleScaling(RunSettings& settings) {
    RetimeParams& params = settings.params;
    params.sourceFps = settings.sourceRate.value;
    params.destFps = settings.destRate.value;
    params.exactDestFps = settings.destRate.exact;
    // Reset first so that a later call with two decimal rates drops the exact map of an earlier
    // call.
    params.exactMap.reset();
    // --from 25 --to 24000/1001 is scaled exactly, since both have exact values and one is a
    // fraction; --from 25 --to 23.976 stays on doubles.
    const bool exact = settings.sourceRate.isFraction || settings.destRate.isFraction;
    if (exact && settings.sourceRate.exact && settings.destRate.exact)
        params.exactMap = ScaleMap(*settings.sourceRate.exact, *settings.destRate.exact);
}

std::optional<std::vector<Job>> PlanJobs(const CommandLine& line) {
    if (line.outputDir && line.files.empty()) {
        ReportUsageError("expected at least one SOURCE with --output-dir");
        return std::nullopt;
    }
    if (!line.outputDir) {
        if (line.files.size() != 2) {
            ReportUsageError("expected SOURCE and DEST, got " + std::to_string(line.files.size()) +
                             (line.files.size() == 1 ? " file" : " files"));
            return std::nullopt;
        }
        return std::vector<Job>{{line.files[0], line.files[1]}};
    }
    std::vector<Job> jobs;
    jobs.reserve(line.files.size());
    // Each destination and the job that took it first: two sources of one
    // name would silently overwrite each other's result. Looked up, not
    // searched, so that a call over thousands of files stays linear.
    std::unordered_map<std::string, std::size_t> takenBy;
    takenBy.reserve(line.files.size());
    for (const std::string& source : line.files) {
        if (source == "-") {
            ReportUsageError("standard input (-) cannot be a SOURCE with --output-dir");
            return std::nullopt;
        }
        // Only the file name is kept: a/x.sub and b/x.sub both become out/x.sub with --output-dir
        // out, which try_emplace below catches, naming the source that took it first.
        std::string dest =
            (std::filesystem::path(*line.outputDir) / std::filesystem::path(source).filename())
                .string();
        const auto [taken, isNew] = takenBy.try_emplace(dest, jobs.size());
        if (!isNew) {
            ReportUsageError("'" + jobs[taken->second].source + "' and '" + source +
                             "' would both be written to '" + dest + "'");
            return std::nullopt;
        }
        jobs.push_back({source, std::move(dest)});
    }
    return jobs;
}

}  // namespace tempiro::cli
