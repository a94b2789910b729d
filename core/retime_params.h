#pragma once

#include <cstdint>
#include <optional>

#include "fraction.h"

namespace tempiro {

// The parameters of one conversion. Built once from the user's input and never
// changed while a run is going on; the core neither validates nor adjusts them.
struct RetimeParams {
    constexpr RetimeParams() = default;
    constexpr RetimeParams(double source, double dest, std::int32_t offset = 0)
        : sourceFps(source), destFps(dest), frameOffset(offset) {}

    double sourceFps = 29.97;
    double destFps = 23.976;
    std::int32_t frameOffset = 0;
    // When set, frames go through this map exactly instead of through the two
    // doubles, which then only name the rates (the companion's fractions).
    std::optional<FrameMap> exactMap;
    // The destination rate exactly, when the caller has it: a rate line then
    // declares the destination rate rounded from it rather than from destFps.
    std::optional<Fraction> exactDestFps;
};

// How a scaled frame becomes a whole frame. The program truncates; the command
// line companion can ask for rounding to the nearest frame instead.
enum class Rounding { Truncate, Nearest };

}  // namespace tempiro
