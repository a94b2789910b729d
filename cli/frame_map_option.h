#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.h"
#include "fraction.h"

namespace tempiro::cli {

// --map A=B --map C=D, two-point sync: source frame A lands on B and C on D,
// every frame in between and beyond on the straight line through them,
// exactly. B and D are destination frames or times in the video
// ("[H:]MM:SS[.fff]"), which become frames at the destination rate.
struct MapPoint {
    std::int32_t from = 0;                // a frame of the source
    std::optional<std::int32_t> toFrame;  // where it lands: a destination frame,
    std::optional<Fraction> toTime;       // or a time, in seconds
};

struct FrameMapRequest {
    MapPoint first;
    MapPoint second;
    bool destRateGiven = false;  // --to or --to-video: the rate of the times and of the rate line
};

struct RunSettings;

// The two --map values, checked: a usage error on standard error and nothing
// when they cannot make a map.
std::optional<FrameMapRequest> ReadFrameMap(const CommandLine& line);

// Puts the map of `settings.map` into its parameters, once the destination
// rate is known: times become frames at that rate (cut or rounded as frames
// are), the rate line is rewritten to it, or left as it stands when no
// destination rate was given. A usage error and false when the map would not
// move later frames later.
bool SettleFrameMap(RunSettings& settings);

}  // namespace tempiro::cli
