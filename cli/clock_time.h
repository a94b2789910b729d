#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fraction.h"

// Times as the command line writes and reads them.
namespace tempiro::cli {

// "1:55:03.0": hours, minutes, seconds and tenths, the rest cut off; a time
// before zero has a '-' in front.
std::string ClockText(const Fraction& seconds);

// "[H:]MM:SS[.fff]" ("1:05:00", "05:00.5", "0:00:01.001") as exact seconds:
// minutes and seconds below 60, one to three decimals. Nothing for any other text.
std::optional<Fraction> ParseClockTime(std::string_view text);

}  // namespace tempiro::cli
