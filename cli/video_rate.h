#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "run_settings.h"

namespace tempiro::cli {

// The frame rate of a media file's first video stream, exactly, as libavformat
// reads it from the container: the stream's average rate where it is set,
// otherwise its base rate. Only the container's headers are read, and packets
// only when the headers do not say (so a film of many gigabytes answers at once).
// A rate outside 1 to 1000 fps is refused as a damaged file's (an MP4 whose
// time base stands in for its rate says 12800). Its length comes along: the
// container's duration, else the video stream's.
struct VideoRate {
    int numerator = 0;  // both positive when the rate was found
    int denominator = 0;
    std::string error;               // why there is no rate, for a message; empty when found
    std::optional<Fraction> length;  // in seconds, when the file says
};

VideoRate ReadVideoRate(const std::string& path);

// "24000/1001", or "25" for a whole rate.
std::string RateText(const VideoRate& rate);

// The rate in frames per second, computed as --from 24000/1001 computes it,
// so that both give the same frames.
double RateValue(const VideoRate& rate);

// Puts the rates of --from-video and --to-video into `settings`, and the
// --to-video file into `settings.targetVideo`. Reports on
// standard error and returns false when a file has no rate to give.
bool TakeVideoRates(const CommandLine& line, RunSettings& settings);

// Whether the --to-video file says how long it is, as --check and --from
// guess need; reports on standard error when it does not.
bool HasVideoLength(const RunSettings& settings);

}  // namespace tempiro::cli
