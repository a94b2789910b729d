#pragma once

#include <string>

#include "fraction.h"

// Times as the command line writes them.
namespace tempiro::cli {

// "1:55:03.0": hours, minutes, seconds and tenths, the rest cut off; a time
// before zero has a '-' in front.
std::string ClockText(const Fraction& seconds);

}  // namespace tempiro::cli
