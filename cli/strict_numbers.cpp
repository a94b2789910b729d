#include "strict_numbers.h"

#include <charconv>  // locale-independent numbers
#include <cmath>
#include <system_error>

namespace tempiro::cli {
namespace {

// from_chars takes no "+"; allow one in front of a digit or a point, but not
// "+-5" or a lone "+".
std::string_view DropPlus(std::string_view text) {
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
    if (error != std::errc{} || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> ParseRate(std::string_view text) {
    const std::size_t slash = text.find('/');
    std::optional<double> rate;
    if (slash == std::string_view::npos) {
        rate = ParseDecimal(text);
    } else {
        const auto numerator = ParseDecimal(text.substr(0, slash));
        const auto denominator = ParseDecimal(text.substr(slash + 1));
        if (!numerator || !denominator || *denominator == 0) return std::nullopt;
        rate = *numerator / *denominator;
    }
    if (!rate || *rate == 0 || !std::isfinite(*rate)) return std::nullopt;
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
