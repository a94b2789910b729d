#pragma once

#include <cstdint>
#include <string>

#include "fraction.h"
#include "retime_params.h"

// Times, rates and lengths as exact fractions, for the fit of a file to its
// video and the --map times. Every value here is small (32-bit frames, rates
// and lengths of a few digits), so 128 bits hold every product; a result
// that still does not fit 64 bits after reducing reads as 0.
namespace tempiro::cli {

inline Fraction Exact(Int128 numerator, Int128 denominator) {
    return Reduced(numerator, denominator).value_or(Fraction{});
}

// Where frame `frame` lies at `rate` frames per second.
inline Fraction SecondsAt(std::int64_t frame, const Fraction& rate) {
    return Exact(Int128{frame} * rate.denominator, rate.numerator);
}

inline Fraction Plus(const Fraction& a, const Fraction& b) {
    return Exact(Int128{a.numerator} * b.denominator + Int128{b.numerator} * a.denominator,
                 Int128{a.denominator} * b.denominator);
}

inline Fraction Minus(const Fraction& a, const Fraction& b) {
    return Plus(a, Fraction{-b.numerator, b.denominator});
}

inline Fraction Times(const Fraction& a, const Fraction& b) {
    return Exact(Int128{a.numerator} * b.numerator, Int128{a.denominator} * b.denominator);
}

// -1, 0 or 1 as a is less than, equal to or greater than b.
inline int Compare(const Fraction& a, const Fraction& b) {
    const Int128 left = Int128{a.numerator} * b.denominator;
    const Int128 right = Int128{b.numerator} * a.denominator;
    return (left > right) - (left < right);
}

// The whole number `value` becomes: cut toward zero, or rounded half away from zero.
inline Int128 Whole(const Fraction& value, Rounding rounding) {
    const Int128 numerator = value.numerator;
    const Int128 denominator = value.denominator;
    return rounding == Rounding::Truncate ? numerator / denominator
                                          : DivideHalfAwayFromZero(numerator, denominator);
}

// "24000/1001", or "25" for a whole number.
inline std::string FractionText(const Fraction& value) {
    if (value.denominator == 1) return std::to_string(value.numerator);
    return std::to_string(value.numerator) + "/" + std::to_string(value.denominator);
}

}  // namespace tempiro::cli
