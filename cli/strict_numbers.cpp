/*
 * Reads frame rates and frame offsets from option text strictly and the same in every locale,
 * through std::from_chars. ParseRate takes a decimal or a quotient of two decimals and keeps a
 * double and, where it can be built, the exact fraction; ParseOffset takes a 32-bit whole number.
 * Each parser requires the whole text to be consumed and allows one leading '+'.
 */
#include "strict_numbers.h"

#include <charconv>  // locale-independent numbers
#include <cmath>
#include <system_error>

namespace tempiro::cli {
namespace {

// from_chars takes no "+"; allow one in front of a digit or a point, but not
// "+-5" or a lone "+".
std::string_view DropPlus(std::string_view text) {
    // '+5' becomes '5' and '+.5' becomes '.5'; '+-5', '++5' and a lone '+' stay as they are, so
    // from_chars refuses them.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

std::optional<double> ParseDecimal(std::string_view text) {
    text = DropPlus(text);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Trailing text such as '25fps', values beyond double's range, and 'inf' or 'nan', which
    // from_chars accepts, are all refused.
    if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The exact value of a decimal ParseDecimal took.
std::optional<Fraction> ExactOf(std::string_view text) {
    text = DropPlus(text);
    return ExactDecimal(text.data(), text.data() + text.size());
}

}  // namespace

std::optional<Rate> ParseRate(std::string_view text) {
    const std::size_t slash = text.find('/');
    Rate rate;
    if (slash == std::string_view::npos) {
        const auto value = ParseDecimal(text);
        if (!value) return std::nullopt;
        rate.value = *value;
        rate.exact = ExactOf(text);
    } else {
        const std::string_view numeratorText = text.substr(0, slash);
        const std::string_view denominatorText = text.substr(slash + 1);
        const auto numerator = ParseDecimal(numeratorText);
        const auto denominator = ParseDecimal(denominatorText);
        if (!numerator || !denominator || *denominator == 0) return std::nullopt;
        rate.value = *numerator / *denominator;
        rate.isFraction = true;
        const auto top = ExactOf(numeratorText);
        const auto bottom = ExactOf(denominatorText);
        if (top && bottom) {
            // (a/b)/(c/d) = a·d/(b·c), built in 128 bits: '23.976/1' gives 23976/1000 over 1/1,
            // reduced to 2997/125.
            rate.exact = Reduced(Int128{top->numerator} * bottom->denominator,
                                 Int128{top->denominator} * bottom->numerator);
        }
    }
    // A quotient can still overflow, as '1e300/1e-300' does, or come out zero, as '0/5' does; both
    // are refused.
    if (rate.value == 0 || !std::isfinite(rate.value)) return std::nullopt;
    return rate;
}

std::optional<std::int32_t> ParseOffset(std::string_view text) {
    text = DropPlus(text);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace tempiro::cli
