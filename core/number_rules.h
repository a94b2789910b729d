#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The two lenient reading rules for numbers the user typed or the file holds,
// and the one writing rule for rates shown to the user. None of them looks at
// the C locale: a German locale must neither read "29,97" as 29.97 nor write
// a comma.
namespace tempiro {

// Skips leading white space, takes one optional sign and the decimal digits
// that follow; anything after them is ignored, no digits read as 0. Values
// beyond the 32-bit range clamp to it. " 12" -> 12, "12a" -> 12, "abc" -> 0.
std::int32_t ReadInteger(std::string_view text);

// Skips leading white space and reads the longest prefix that is a decimal
// number: sign, digits, an optional point and digits, an optional exponent
// introduced by e, E, d or D. Only the point separates decimals. No number
// (including "inf" and "nan") reads as 0. "29,97" -> 29, "2.5d1" -> 25.
double ReadDecimal(std::string_view text);

// The length of the number prefix ReadDecimal takes after the white space it
// skips (0 when there is none); exposed so tests can compare with strtod.
std::size_t DecimalPrefixLength(std::string_view text);

// printf's "%.15g" in the C locale: 29.97 -> "29.97", 1e+20 -> "1e+20".
std::string FormatShortest15(double value);

}  // namespace tempiro
