#include "clock_time.h"

#include <cstdint>
#include <cstdio>

namespace tempiro::cli {
std::string ClockText(const Fraction& seconds) {
    Int128 tenths = Int128{seconds.numerator} * 10 / seconds.denominator;
    const bool negative = tenths < 0;
    if (negative) tenths = -tenths;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%d", negative ? "-" : "",
                  static_cast<long long>(tenths / 36000), static_cast<int>(tenths / 600 % 60),
                  static_cast<int>(tenths / 10 % 60), static_cast<int>(tenths % 10));
    return text;
}

}  // namespace tempiro::cli
