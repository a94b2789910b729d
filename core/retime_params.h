#pragma once

#include <cstdint>

namespace tempiro {

// The parameters of one conversion. Built once from the user's input and never
// changed while a run is going on; the core neither validates nor adjusts them.
struct RetimeParams {
    double sourceFps = 29.97;
    double destFps = 23.976;
    std::int32_t frameOffset = 0;
};

// How a scaled frame becomes a whole frame. The program truncates; the command
// line companion can ask for rounding to the nearest frame instead.
enum class Rounding { Truncate, Nearest };

}  // namespace tempiro
