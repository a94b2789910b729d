#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fraction.h"

// The command line's reading rules. Unlike the dialog's lenient rules they take
// the whole text or nothing, and they never look at the C locale.
namespace tempiro::cli {

// A frame rate as the user gave it.
struct Rate {
    double value = 0;               // as the double path computes with it
    std::optional<Fraction> exact;  // the same exactly, when it fits 64 bits
    bool isFraction = false;        // typed as N/D (or taken from a video)
};

// A finite, non-zero decimal number ("23.976", "-25", "2.5e1") or an exact
// fraction of two such numbers ("24000/1001"). An optional leading "+" is
// allowed; white space, commas, "inf" and "nan" are not.
std::optional<Rate> ParseRate(std::string_view text);

// A whole number in the signed 32-bit range, optionally signed.
std::optional<std::int32_t> ParseOffset(std::string_view text);

}  // namespace tempiro::cli
