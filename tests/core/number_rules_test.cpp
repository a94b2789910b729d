/*
 * Pins down the number rules the converter uses in place of the C library's locale-dependent ones.
 * ReadInteger and ReadDecimal read the longest valid prefix and return a number even for garbage,
 * and FormatShortest15 prints the way "%.15g" does. The last test runs them under a comma-decimal
 * locale to show the results do not move.
 */
#include "number_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace tempiro {
namespace {

// Leading C whitespace and one sign are allowed, and the sign must touch a digit, so "- 5" and
// "+-3" read 0. Only ASCII decimal digits count, so "0x10" stops at the x. Values past 32 bits
// clamp to INT32_MAX or INT32_MIN instead of wrapping.
TEST(ReadInteger, LenientLikeTheCLibrary) {
    // clang-format off
    const struct {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {" 12", 12},          {"12a", 12},        {"-5", -5},        {"+12 frames", 12},
        {"", 0},              {"abc", 0},         {"{100", 0},       {"- 5", 0},
        {"\t\n\v\f\r 7", 7},  {"0x10", 0},        {"007", 7},        {"+-3", 0},
        {"2147483647", 2147483647},               {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},         {"-2147483649", -2147483647 - 1},
        {"99999999999999999999999", 2147483647},  {"0000000000000000000001", 1},
        {"\xEF\xBC\x91", 0},  // a fullwidth digit is no digit
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ReadInteger(row.text), row.expected);
    }
}

// A comma ends the number, so "29,97" reads 29. 'd' and 'D' act as exponent marks like 'e', and an
// exponent with no digits ("1e", "1e+") is left out. "inf" and "nan" read 0, and subnormals such
// as 4e-320 come out exactly.
TEST(ReadDecimal, LongestNumberPrefix) {
    // clang-format off
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"29.97", 29.97},  {"23.976", 23.976}, {"29,97", 29.0},    {"2.5d1", 25.0},
        {"2.5D-1", 0.25},  {"1E2", 100.0},     {"1e", 1.0},        {"1e+", 1.0},
        {"  -25", -25.0},  {"+3.", 3.0},       {".5", 0.5},        {".", 0.0},
        {"-", 0.0},        {"inf", 0.0},       {"nan", 0.0},       {"abc", 0.0},
        {"", 0.0},         {"0.0", 0.0},       {"25fps", 25.0},    {"1.5.5", 1.5},
        {"23.9760000000000001", 23.976},       {"1e-310", 1e-310}, {"4e-320", 4e-320},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ReadDecimal(row.text), row.expected);
    }
}

// Overflow gives a signed infinity, and underflow gives zero that keeps its sign.
TEST(ReadDecimal, OutOfRangeReadsLikeStrtod) {
    EXPECT_EQ(ReadDecimal("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ReadDecimal("-1d999999999999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ReadDecimal("1e-400"), 0.0);
    EXPECT_TRUE(std::signbit(ReadDecimal("-1e-400")));
    EXPECT_TRUE(std::signbit(ReadDecimal("-0")));
}

// Up to 15 significant digits with trailing zeros dropped, at least two exponent digits, and "inf"
// for infinity.
TEST(FormatShortest15, MatchesPercentPoint15G) {
    // clang-format off
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {29.97, "29.97"}, {25.0, "25"},         {23.976, "23.976"}, {-25.0, "-25"},
        {1e20, "1e+20"},  {1e-7, "1e-07"},      {0.1, "0.1"},       {123456789012345678.0, "1.23456789012346e+17"},
        {24000.0 / 1001.0, "23.976023976024"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(FormatShortest15(row.value), row.expected);
    }
}

// Qt sets the user's locale; a comma-decimal locale must change nothing.
TEST(NumberRules, IgnoreACommaDecimalLocale) {
    // Copied into a string because the next setlocale call may overwrite the text the returned
    // pointer shows.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // If the locale cannot be set the test stops here, before anything has changed, so there is
    // nothing to restore.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/install-deps generates it";
    EXPECT_EQ(ReadDecimal("29.97"), 29.97);
    EXPECT_EQ(ReadDecimal("29,97"), 29.0);
    EXPECT_EQ(FormatShortest15(29.97), "29.97");
    // The point ends the integer; it is not read as a thousands separator.
    EXPECT_EQ(ReadInteger("1.000"), 1);
    std::setlocale(LC_ALL, previous.c_str());
}

}  // namespace
}  // namespace tempiro
