#include "number_rules.h"

#include <charconv>  // locale-independent reading and writing of numbers
#include <cmath>
#include <limits>

#include "integer_rule.h"

namespace tempiro {
namespace {

using integer_rule::IsSpace;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    return i;
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}

// The value a decimal number too large or too small for a double stands for,
// as strtod gives it: infinity or zero, with the number's sign. The number's
// decimal magnitude decides which; it is far from the boundary whenever
// from_chars reports the range error.
double OutOfRangeValue(std::string_view number) {
    const bool negative = number.front() == '-';
    std::size_t i = (number.front() == '-' || number.front() == '+') ? 1 : 0;
    long long magnitude = 0;  // position of the leading non-zero digit
    bool seenNonZero = false;
    bool afterPoint = false;
    for (; i < number.size() && number[i] != 'e'; ++i) {
        if (number[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (!seenNonZero && number[i] != '0') seenNonZero = true;
        if (!afterPoint && seenNonZero) ++magnitude;
        if (afterPoint && !seenNonZero) --magnitude;
    }
    long long exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negativeExponent = number[i] == '-';
        if (number[i] == '-' || number[i] == '+') ++i;
        for (; i < number.size() && exponent < 1'000'000'000; ++i)
            exponent = exponent * 10 + (number[i] - '0');
        if (negativeExponent) exponent = -exponent;
    }
    const double value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
}

}  // namespace

std::int32_t ReadInteger(std::string_view text) {
    const char* cursor = text.data();
    return ReadIntegerAt(cursor, text.data() + text.size());
}

std::size_t DecimalPrefixLength(std::string_view text) {
    const std::string_view rest = text.substr(SkipSpace(text));
    std::size_t i = 0;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    const std::size_t integerEnd = SkipDigits(rest, i);
    std::size_t end = integerEnd;
    bool hasDigits = integerEnd > i;
    if (end < rest.size() && rest[end] == '.') {
        const std::size_t fractionEnd = SkipDigits(rest, end + 1);
        hasDigits = hasDigits || fractionEnd > end + 1;
        end = fractionEnd;
    }
    if (!hasDigits) return 0;
    if (end < rest.size() &&
        (rest[end] == 'e' || rest[end] == 'E' || rest[end] == 'd' || rest[end] == 'D')) {
        std::size_t exponent = end + 1;
        if (exponent < rest.size() && (rest[exponent] == '+' || rest[exponent] == '-')) ++exponent;
        const std::size_t exponentEnd = SkipDigits(rest, exponent);
        if (exponentEnd > exponent) end = exponentEnd;  // "1e" is the number 1 and a letter
    }
    return end;
}

double ReadDecimal(std::string_view text) {
    const std::string_view rest = text.substr(SkipSpace(text));
    const std::size_t length = DecimalPrefixLength(rest);
    if (length == 0) return 0.0;

    // from_chars knows neither a leading '+' nor the exponent letter d.
    std::string number(
        rest.substr(rest.front() == '+' ? 1 : 0, rest.front() == '+' ? length - 1 : length));
    for (char& c : number)
        if (c == 'd' || c == 'D' || c == 'E') c = 'e';

    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::general);
    if (error == std::errc::result_out_of_range) return OutOfRangeValue(number);
    return end == number.data() ? 0.0 : value;
}

std::string FormatShortest15(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

}  // namespace tempiro
