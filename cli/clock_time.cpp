/*
 * Converts between exact fractional seconds and the command line's clock text. ClockText cuts the
 * time to whole tenths and splits them into hours, minutes and seconds. ParseClockTime splits the
 * text at colons, checks each field's width and range with the helpers, and builds an exact
 * fraction scaled by the power of ten of its decimals.
 */
#include "clock_time.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace tempiro::cli {
namespace {

// Empty text counts as not digits, so an empty field or a bare trailing point such as "05:00." is
// rejected.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Has no overflow check; callers pass at most six digits.
std::int64_t Number(std::string_view digits) {
    std::int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// A minutes or seconds field: one or two digits, below 60.
std::optional<std::int64_t> Sixtieths(std::string_view text) {
    if (text.size() > 2 || !AllDigits(text) || Number(text) >= 60) return std::nullopt;
    return Number(text);
}

std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    // Splits at every colon and keeps empty fields: "1::05" gives three fields with an empty
    // middle one, which the checks then reject.
    for (std::size_t colon; (colon = text.find(':')) != std::string_view::npos;) {
        fields.push_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    fields.push_back(text);
    return fields;
}

}  // namespace

std::string ClockText(const Fraction& seconds) {
    // Division truncates toward zero before the sign is taken, so -0.19 s prints as -0:00:00.1 and
    // -0.05 s as 0:00:00.0.
    Int128 tenths = Int128{seconds.numerator} * 10 / seconds.denominator;
    const bool negative = tenths < 0;
    if (negative) tenths = -tenths;
    char text[64];
    // Example: 6903.05 s is 69030 tenths, giving 1 hour, 55 minutes, 3 seconds and 0 tenths,
    // printed as "1:55:03.0".
    std::snprintf(text, sizeof text, "%s%lld:%02d:%02d.%d", negative ? "-" : "",
                  static_cast<long long>(tenths / 36000), static_cast<int>(tenths / 600 % 60),
                  static_cast<int>(tenths / 10 % 60), static_cast<int>(tenths % 10));
    return text;
}

std::optional<Fraction> ParseClockTime(std::string_view text) {
    const std::vector<std::string_view> fields = Fields(text);
    if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
    std::string_view secondsField = fields.back();
    std::string_view decimals;
    if (const std::size_t point = secondsField.find('.'); point != std::string_view::npos) {
        decimals = secondsField.substr(point + 1);
        secondsField = secondsField.substr(0, point);
        if (decimals.size() > 3 || !AllDigits(decimals)) return std::nullopt;
    }
    const auto seconds = Sixtieths(secondsField);
    const auto minutes = Sixtieths(fields[fields.size() - 2]);
    // Seconds need exactly two digits, while minutes may have one digit when no hours are given.
    if (!seconds || !minutes || secondsField.size() != 2) return std::nullopt;
    std::int64_t hours = 0;
    if (fields.size() == 3) {
        if (fields[0].size() > 6 || !AllDigits(fields[0]) || fields[1].size() != 2)
            return std::nullopt;
        hours = Number(fields[0]);
    }
    std::int64_t scale = 1;
    for (std::size_t i = 0; i < decimals.size(); ++i) scale *= 10;
    // Example "05:00.5": scale 10, whole (5*60)*10 = 3000, plus 5 gives 3005/10, which Reduced
    // shortens.
    const Int128 whole = (Int128{hours} * 3600 + *minutes * 60 + *seconds) * scale;
    return Reduced(whole + Number(decimals), scale);
}

}  // namespace tempiro::cli
