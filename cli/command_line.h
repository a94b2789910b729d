#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tempiro::cli {

// What the command line asks for, as the user typed it. Numbers and names stay
// text here; run_settings.h checks and converts them.
struct CommandLine {
    std::optional<std::string> from;  // not given: the default rate, or the file's own
    std::string to = "23.976";
    bool toGiven = false;  // --to was given: with --map, a rate line declares it
    std::string offset = "0";
    bool offsetGiven = false;
    std::optional<std::string> encoding;  // not given: the locale's character set
    bool round = false;
    bool fpsHeader = false;
    bool writeFpsHeader = false;
    bool verbose = false;
    std::optional<std::string> threads;    // not given: as many as the machine has cores
    std::optional<std::string> fromVideo;  // a media file whose frame rate is the source rate
    std::optional<std::string> toVideo;    // a media file whose frame rate is the destination rate
    std::optional<std::string> outputDir;
    bool check = false;             // --check: measure the sources against --to-video
    std::vector<std::string> maps;  // --map FRAME=TARGET, twice
    std::vector<std::string> files;
};

inline constexpr std::string_view kDefaultSourceRate = "29.97";
// --from guess: the rate is found from the video's length (rate_guess.h).
inline constexpr std::string_view kGuessRate = "guess";

// The exit codes of the program.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Either a command line to run or the exit code to end with at once (after
// --help or --version, or after a usage error that has already been reported).
struct ParsedCommandLine {
    std::optional<CommandLine> commandLine;
    int exitCode = kExitConverted;
};

// Reads the arguments as GNU tools do: options and file names in any order,
// "--" ends the options, a long option's value after "=" or as the next
// argument (whatever it starts with), any unambiguous beginning of a long
// option for the option, short flags together ("-vh"), and an option given
// twice counts as given last (--map collects its pairs). --help and --version
// print and end the run at once; nothing here throws.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace tempiro::cli
