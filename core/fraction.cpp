/*
 * Exact rational arithmetic for frame rates, on 128-bit intermediates with 64-bit results.
 * ExactDecimal turns decimal text into a fraction, and Reduced gives it a positive denominator and
 * lowest terms and refuses parts beyond int64. ScaleMap builds the destination-over-source ratio
 * from two fractions, and DecimalText writes a value back in decimal, rounding half away from
 * zero.
 */
#include "fraction.h"

#include <limits>

namespace tempiro {
namespace {

// Every result part is checked against INT64_MAX, so a part that passes casts to int64 without
// loss.
constexpr Int128 kLargest = std::numeric_limits<std::int64_t>::max();

Int128 Magnitude(Int128 value) { return value < 0 ? -value : value; }

// Euclid on magnitudes, so the result is never negative; gcd(0, d) is d, which turns 0/5 into 0/1.
Int128 GreatestCommonDivisor(Int128 a, Int128 b) {
    a = Magnitude(a);
    b = Magnitude(b);
    while (b != 0) {
        const Int128 rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends the digits of [p, end) to `value`; false once it passes 64 bits.
const char* TakeDigits(const char* p, const char* end, Int128& value, int& count, bool& fits) {
    // The count keeps rising after overflow, so the caller can still tell digits from none; the
    // overflow is refused once the whole number has been read.
    for (; p != end && IsDigit(*p); ++p, ++count) {
        value = value * 10 + (*p - '0');
        if (value > kLargest) fits = false;
        if (!fits) value = 0;  // keeps the loop from overflowing; the answer is nothing
    }
    return p;
}

}  // namespace

std::optional<Fraction> Reduced(Int128 numerator, Int128 denominator) {
    if (denominator == 0) return std::nullopt;
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const Int128 divisor = GreatestCommonDivisor(numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    if (Magnitude(numerator) > kLargest || denominator > kLargest) return std::nullopt;
    return Fraction{static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator)};
}

std::optional<Fraction> ExactDecimal(const char* p, const char* end) {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    Int128 digits = 0;
    int wholeDigits = 0;
    int decimals = 0;
    bool fits = true;
    p = TakeDigits(p, end, digits, wholeDigits, fits);
    if (p != end && *p == '.') p = TakeDigits(p + 1, end, digits, decimals, fits);
    // A bare sign, a lone "." or empty text has no digits and is refused; ".5" and "5." are
    // accepted.
    if (wholeDigits + decimals == 0) return std::nullopt;
    int exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        if (p == end || !IsDigit(*p)) return std::nullopt;
        for (; p != end && IsDigit(*p); ++p) {
            // Growth stops once the exponent reaches 1000. Any nonzero value with such an exponent
            // overflows the scaling loops below anyway.
            if (exponent < 1000) exponent = exponent * 10 + (*p - '0');
        }
        if (negativeExponent) exponent = -exponent;
    }
    if (p != end || !fits) return std::nullopt;
    // Trailing zeros cost digits and say nothing: 25.000 is 25.
    int scale = exponent - decimals;  // the value is digits * 10^scale
    // This also keeps the denominator small. "1." followed by nineteen zeros would need 10^19,
    // which is beyond int64, but it strips down to 1/1.
    while (digits != 0 && digits % 10 == 0 && scale < 0) {
        digits /= 10;
        ++scale;
    }
    // Zero with any exponent is 0/1, so "0e9999" never reaches the overflowing loops.
    if (digits == 0) scale = 0;
    Int128 numerator = digits;
    Int128 denominator = 1;
    for (; scale > 0; --scale)
        if ((numerator *= 10) > kLargest) return std::nullopt;
    for (; scale < 0; ++scale)
        if ((denominator *= 10) > kLargest) return std::nullopt;
    // The sign is applied last. Reduced then brings 23976/1000 down to 2997/125.
    return Reduced(negative ? -numerator : numerator, denominator);
}

std::optional<FrameMap> ScaleMap(const Fraction& source, const Fraction& dest) {
    if (source.numerator == 0 || source.denominator == 0 || dest.denominator == 0)
        return std::nullopt;
    // The ratio is (dn*sd)/(dd*sn). From 24000/1001 to 30000/1001 it is (30000*1001)/(1001*24000),
    // which reduces to 5/4. A negative source rate flips both signs in Reduced.
    const auto ratio = Reduced(Int128{dest.numerator} * source.denominator,
                               Int128{dest.denominator} * source.numerator);
    if (!ratio) return std::nullopt;
    FrameMap map;
    map.numerator = ratio->numerator;
    map.denominator = ratio->denominator;
    return map;
}

std::string DecimalText(Int128 scaled, int decimals) {
    Int128 unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const Int128 magnitude = Magnitude(scaled);
    std::string text =
        (scaled < 0 ? "-" : "") + std::to_string(static_cast<long long>(magnitude / unit));
    // Adding unit puts a leading 1 in front, so leading zeros survive; substr(1) then drops that
    // 1. For 800000 at 6 decimals this gives 1800000, then "800000", trimmed to "8".
    std::string digits = std::to_string(static_cast<long long>(magnitude % unit + unit)).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits.empty() ? text : text + "." + digits;
}

std::string DecimalText(const Fraction& value, int decimals) {
    Int128 unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    // The value is scaled by 10^decimals and rounded: 24000/1001 at 3 decimals is 24000000/1001,
    // about 23976.02, which gives 23976 and "23.976".
    return DecimalText(
        DivideHalfAwayFromZero<Int128>(Int128{value.numerator} * unit, value.denominator),
        decimals);
}

}  // namespace tempiro
