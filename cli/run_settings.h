#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "convert_file.h"
#include "frame_map_option.h"
#include "retime_params.h"
#include "strict_numbers.h"

namespace tempiro::cli {

// The video of --to-video, which a conversion's result is measured against
// (video_fit.h).
struct TargetVideo {
    std::string name;  // as the user typed it
    Fraction rate;
    std::optional<Fraction> length;  // in seconds, when the file says
};

// Everything one conversion of this command line needs besides its two files,
// checked strictly.
struct RunSettings {
    RetimeParams params;
    bool sourceRateGiven = false;  // --from was given: a file's rate header does not override it
    bool readFpsHeader = false;
    ConvertOptions options;
    // The rates as the user gave them ("25", "30000/1001"), or as exact
    // fractions when they came from a video; what --verbose shows.
    std::string sourceRateText;
    std::string destRateText;
    // Both rates exactly, and whether either was given as a fraction: then
    // frames are scaled exactly (SettleScaling).
    Rate sourceRate;
    Rate destRate;
    bool verbose = false;
    std::optional<TargetVideo> targetVideo;
    // --from guess: each source's rate is found from its length (rate_guess.h).
    bool guessSourceRate = false;
    // --map: frames go through the map instead of the rates (SettleFrameMap),
    // and --verbose shows it as mapText.
    std::optional<FrameMapRequest> map;
    std::string mapText;
};

// Puts the rates into `settings.params`: the doubles, and the exact map when
// either rate is a fraction and the ratio of the two fits 64 bits (otherwise
// the double path, as for two decimals). Called once every rate is known.
void SettleScaling(RunSettings& settings);

// One source and where it goes, as the user named them ("-" for a standard stream).
struct Job {
    std::string source;
    std::string dest;
};

// Both report a usage error on standard error and yield nothing when the
// command line asks for something impossible.
std::optional<RunSettings> ResolveSettings(const CommandLine& line);
std::optional<std::vector<Job>> PlanJobs(const CommandLine& line);

}  // namespace tempiro::cli
