#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Exact rates and exact frame maps. A rate typed as a fraction ("24000/1001")
// or read from a video is a ratio of integers; scaling frames by the ratio of
// two such rates in integers gives the whole number the ratio means, where
// the double path lands just below it and is cut (24000/1001 -> 30000/1001
// is exactly 5/4, and 12 must become 15, not 14).
namespace tempiro {

// 128 bits: a 32-bit frame times a 64-bit factor, plus another such product.
__extension__ typedef __int128 Int128;

// numerator / denominator, denominator positive; not necessarily reduced.
struct Fraction {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    double Value() const {
        return static_cast<double>(numerator) / static_cast<double>(denominator);
    }
};

// The fraction in lowest terms with a positive denominator, or nothing when
// `denominator` is 0 or either part does not fit 64 bits after reducing.
std::optional<Fraction> Reduced(Int128 numerator, Int128 denominator);

// The fraction a decimal number stands for exactly: "23.976" is 23976/1000,
// "25" is 25/1, "2.5e1" is 25/1. Digits, an optional point and digits, an
// optional exponent (e or E, a sign, digits), an optional sign before it all.
// Nothing when it is not such a number or needs more than 64 bits.
std::optional<Fraction> ExactDecimal(const char* begin, const char* end);

// A frame of the source goes to
//     base + (frame - origin) * numerator / denominator
// computed exactly, then cut toward zero (or rounded half away from zero).
// Scaling from one rate to another is the map with origin and base 0 and the
// ratio destination / source; two-point sync moves origin and base.
struct FrameMap {
    std::int64_t origin = 0;  // within +-2^40
    std::int64_t base = 0;    // within +-2^40
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;  // positive
};

// The map that scales frames from `source` frames per second to `dest`;
// nothing when the ratio does not fit 64 bits (very long decimals), or a rate is 0.
std::optional<FrameMap> ScaleMap(const Fraction& source, const Fraction& dest);

// numerator / denominator (denominator positive) rounded half away from
// zero; plain division cuts toward zero.
template <typename Integer>
constexpr Integer DivideHalfAwayFromZero(Integer numerator, Integer denominator) {
    const Integer whole = numerator / denominator;
    const Integer rest = numerator % denominator;
    const Integer magnitude = rest < 0 ? -rest : rest;
    if (magnitude < denominator - magnitude) return whole;
    return numerator < 0 ? whole - 1 : whole + 1;
}

// `scaled` units of 10^-decimals in plain decimal, a point as the mark,
// trailing zeros and the point dropped: 23976 at 3 decimals is "23.976",
// 25000 is "25", -800000 at 6 is "-0.8".
std::string DecimalText(Int128 scaled, int decimals);

// `value` rounded half away from zero to at most `decimals` decimals, so written.
std::string DecimalText(const Fraction& value, int decimals);

}  // namespace tempiro
