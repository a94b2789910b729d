#include "command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <utility>

#include "messages.h"

namespace tempiro::cli {
namespace {

// CLI11's own usage line would be "[OPTIONS] files..."; the program has two
// shapes of command line and says so.
class UsageFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: tempiro-cli [OPTIONS] SOURCE DEST\n"
               "       tempiro-cli [OPTIONS] --output-dir DIR SOURCE...\n"
#if TEMPIRO_VIDEO_RATES
               "       tempiro-cli [OPTIONS] --check --to-video FILE SOURCE...\n"
#endif
            ;
    }
};

// Texts of the options whose absence matters; CLI11 fills plain strings.
struct OptionalTexts {
    std::string from;
    std::string encoding;
    std::string outputDir;
    std::string fromVideo;
    std::string toVideo;
};

constexpr std::string_view kCommonRates =
    "Common: 23.976, 24 (film), 25 (PAL), 29.97, 30 (NTSC), and exactly 24000/1001, "
    "30000/1001.";

// Only a build with libavformat can compare a file with its video.
std::string FromGuessHelp() {
#if TEMPIRO_VIDEO_RATES
    return " Or guess (with --to-video): found from where the last subtitle ends in the video.";
#else
    return "";
#endif
}

// Only a build with libavformat knows the media files' rates; without it the
// options do not exist, in the help or on the command line.
void DefineVideoOptions([[maybe_unused]] CLI::App& app, [[maybe_unused]] CommandLine& line,
                        [[maybe_unused]] OptionalTexts& given) {
#if TEMPIRO_VIDEO_RATES
    app.add_option("--from-video", given.fromVideo,
                   "Take the source rate from the first video stream of this media file, as the "
                   "exact fraction the file stores (instead of --from).")
        ->type_name("FILE");
    app.add_option("--to-video", given.toVideo,
                   "Take the destination rate from the first video stream of this media file, as "
                   "the exact fraction the file stores (instead of --to).")
        ->type_name("FILE");
    app.add_flag("--check", line.check,
                 "Convert nothing: say for each SOURCE where its subtitles would lie after the "
                 "conversion, against the length of the --to-video file, and whether they fit.");
#endif
}

void DefineOptions(CLI::App& app, CommandLine& line, OptionalTexts& given) {
    app.add_option("--from", given.from,
                   "Frame rate the source was timed for, as a decimal number or an exact fraction "
                   "(default 29.97). " +
                       std::string{kCommonRates} + FromGuessHelp())
        ->type_name("FPS");
    app.add_option("--to", line.to,
                   "Frame rate to retime to, in the same forms (default 23.976). " +
                       std::string{kCommonRates})
        ->type_name("FPS");
    app.add_option("--offset", line.offset,
                   "Whole number of destination frames added to every frame (default 0).")
        ->type_name("FRAMES");
    app.add_option("--map", line.maps,
                   "Two-point sync, given twice: source frame A lands on B, which is a "
                   "destination frame or a time [H:]MM:SS[.fff] in the video; every frame "
                   "follows the line through the two pairs (instead of --from and --offset).")
        ->type_name("A=B")
        ->allow_extra_args(false);
    app.add_option("--encoding", given.encoding,
                   "Character set of the subtitle text, such as UTF-8, latin1, CP1252, Shift_JIS, "
                   "GBK, EUC-KR, Big5 or 932 (default: the locale's).")
        ->type_name("NAME");
    app.add_flag("--round", line.round,
                 "Round scaled frames to the nearest frame (halves away from zero) instead of "
                 "cutting the fraction off toward zero.");
    app.add_flag("--fps-header", line.fpsHeader,
                 "Take the source rate from the file's rate line ({1}{1}RATE among its first "
                 "three non-empty lines) unless --from is given. The rate line is always "
                 "rewritten to declare the destination rate.");
    app.add_flag("--write-fps-header", line.writeFpsHeader,
                 "Give a file that has no rate line one, {1}{1}RATE with the destination rate, "
                 "as its first line.");
    DefineVideoOptions(app, line, given);
    app.add_flag("-v,--verbose", line.verbose,
                 "Report every converted file on standard error: lines read and retimed, the "
                 "rates and the offset.");
    app.add_option("--threads", line.threads,
                   "Threads that convert a large file, from 1 (all on one) to 64 (default: one "
                   "per processor core, at most 4); the output is the same.")
        ->check(CLI::Range(1u, 64u))
        ->type_name("N");
    app.add_option("--output-dir", given.outputDir,
                   "Convert every SOURCE into this folder under its own file name.")
        ->type_name("DIR");
    // How many files there must be depends on --output-dir; PlanJobs checks.
    app.add_option("FILE", line.files,
                   "SOURCE and DEST, or the sources with --output-dir; - stands for standard "
                   "input or standard output.")
        ->type_name("");
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{"Re-times MicroDVD subtitle files from one frame rate to another.", "tempiro-cli"};
    app.formatter(std::make_shared<UsageFormatter>());
    app.set_help_flag("-h,--help", "Show this help and exit.");
    app.set_version_flag("--version", "tempiro-cli " TEMPIRO_VERSION,
                         "Show the program's version and exit.");

    CommandLine line;
    OptionalTexts given;
    DefineOptions(app, line, given);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& shown) {
        return {std::nullopt, app.exit(shown)};  // help or version, printed on standard output
    } catch (const CLI::ParseError& error) {
        ReportUsageError(error.what());
        return {std::nullopt, kExitUsage};
    }
    if (app.count("--from") > 0) line.from = given.from;
    line.toGiven = app.count("--to") > 0;
    line.offsetGiven = app.count("--offset") > 0;
    if (app.count("--encoding") > 0) line.encoding = given.encoding;
    if (app.count("--output-dir") > 0) line.outputDir = given.outputDir;
#if TEMPIRO_VIDEO_RATES
    // Checked here rather than by CLI11, whose help would then list the
    // exclusions under both options.
    for (const auto& [rate, video] :
         {std::pair{"--from", "--from-video"}, {"--to", "--to-video"}}) {
        if (app.count(rate) > 0 && app.count(video) > 0) {
            ReportUsageError(std::string{rate} + " and " + video + " cannot both be given");
            return {std::nullopt, kExitUsage};
        }
    }
    if (app.count("--from-video") > 0) line.fromVideo = given.fromVideo;
    if (app.count("--to-video") > 0) line.toVideo = given.toVideo;
#endif
    return {std::move(line), kExitConverted};
}

}  // namespace tempiro::cli
