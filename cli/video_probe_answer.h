#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fraction.h"

namespace tempiro::cli {

// What a media file says about its first video stream, as libavformat reads
// it from the container (video_probe.cpp says how).
struct VideoRate {
    int numerator = 0;  // both positive when the rate was found
    int denominator = 0;
    std::string error;               // why there is no rate, for a message; empty when found
    std::optional<Fraction> length;  // in seconds, when the file says
};

// tempiro-video-probe answers in one line on standard output, which
// tempiro-cli reads back:
//
//   rate NUM/DEN            the rate, the file does not say how long it is
//   rate NUM/DEN NUM/DEN    the rate and the length in seconds
//   error TEXT              no rate, and why (TEXT is one line)
//
// Numbers are plain decimal digits, positive, without a sign or leading zero.
std::string ProbeAnswer(const VideoRate& rate);

// The answer read back; nothing when `line` is not exactly one answer line,
// down to the final line feed.
std::optional<VideoRate> ParseProbeAnswer(std::string_view line);

}  // namespace tempiro::cli
