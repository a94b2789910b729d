/*
 * Checks frame retiming, which scales a frame number from one rate to another, cuts or rounds it
 * to an int32, and then adds an offset. It also checks how whole subtitle lines are retimed and
 * how a frame pair is formatted. RetimeFrame rows cover truncation, rounding, clamping and
 * non-finite rates. RetimeLine rows show that only the two leading brace fields are rewritten,
 * that every output line ends in a newline, and that under a double-byte code page a trail byte is
 * not taken for a brace.
 */
#include "retime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tempiro {
namespace {

// The two rates stand in the ratio 0.8, so whole results such as 1000 to 800 are exact, and the
// truncation cases land just below a whole number.
constexpr RetimeParams kNtscToFilm{29.97, 23.976, 0};
constexpr RetimeParams kFilmToNtsc{23.976, 29.97, 0};
constexpr RetimeParams kPal{25.0, 25.0, 0};
constexpr RetimeParams kSame{1.0, 1.0, 0};  // every frame stays as it is
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct FrameCase {
    const char* name;
    std::int32_t frame;
    RetimeParams params;
    std::int32_t expected;
};

// Each row calls RetimeFrame with default rounding. For 145, dividing by 29.97 and then
// multiplying by 23.976 gives a double just below 116, which cuts to 115. With equal rates of 25,
// 29 becomes 28 for the same reason. The offset joins after the cut: 1 scales to 0.8, cuts to 0,
// then adds 10.
TEST(RetimeFrame, ScalesDividingFirstAndTruncates) {
    const FrameCase cases[] = {
        {"thousand", 1000, kNtscToFilm, 800},
        {"ten", 10, kNtscToFilm, 8},
        {"oneCutsToZero", 1, kNtscToFilm, 0},
        {"just below 116 cuts to 115", 145, kNtscToFilm, 115},
        {"275", 275, kNtscToFilm, 219},
        {"290", 290, kNtscToFilm, 231},
        {"back to NTSC 388", 388, kFilmToNtsc, 484},
        {"back to NTSC 100", 100, kFilmToNtsc, 125},
        {"equal rates are not the identity", 29, kPal, 28},
        {"equal rates seven", 7, kPal, 7},
        {"equal rates eight", 8, kPal, 8},
        {"negative fraction cuts toward zero", -1, kNtscToFilm, 0},
        {"offset is added after cutting", 1, {29.97, 23.976, 10}, 10},
        {"negative offset", 1000, {29.97, 23.976, -3}, 797},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RetimeFrame(row.frame, row.params), row.expected);
    }
}

// A result past the int32 range clamps to kMax or kMin before the offset is added, and adding the
// offset can then wrap. A NaN product counts as 0, so 0/0 plus 7 gives 7. An infinite destination
// rate sends 5 to kMax, and an infinite source rate sends it to 0.
TEST(RetimeFrame, OutOfRangeResultsAreDefined) {
    const double infinity = std::numeric_limits<double>::infinity();
    const FrameCase cases[] = {
        {"beyond the top clamps", kMax, {1.0, 2.0, 0}, kMax},
        {"beyond the bottom clamps", kMin, {1.0, 2.0, 0}, kMin},
        {"clamped value wraps with the offset", kMax, {1.0, 2.0, 1}, kMin},
        {"offset wraps downwards", kMin, {1.0, 1.0, -1}, kMax},
        {"zero over zero is not a number", 0, {0.0, 25.0, 7}, 7},
        {"infinite destination rate", 5, {25.0, infinity, 0}, kMax},
        {"infinite times zero is not a number", 0, {25.0, infinity, 0}, 0},
        {"infinite source rate", 5, {infinity, 25.0, 0}, 0},
        {"negative rate mirrors", 100, {-25.0, 25.0, 0}, -100},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RetimeFrame(row.frame, row.params), row.expected);
    }
}

// Rounding::Nearest turns the 115.99 of frame 145 into 116 and -0.8 into -1, and it still clamps.
TEST(RetimeFrame, NearestRoundsInsteadOfCutting) {
    EXPECT_EQ(RetimeFrame(145, kNtscToFilm, Rounding::Nearest), 116);
    EXPECT_EQ(RetimeFrame(-1, kNtscToFilm, Rounding::Nearest), -1);
    EXPECT_EQ(RetimeFrame(kMax, {1.0, 2.0, 0}, Rounding::Nearest), kMax);
}

struct LineCase {
    const char* name;
    std::string line;
    RetimeParams params;
    std::string expected;
};

// A field is retimed when leading digits follow optional white space and a sign: "{12abc}" reads
// 12, and 12 times 0.8 cuts to 9. Empty fields, letters and a lone sign are kept byte for byte.
// Rewritten numbers come out in plain decimal. In "{{100}{200}" the first field holds "{100",
// which has no digits, so it stays as it is.
TEST(RetimeLine, RetimesTheTwoLeadingFields) {
    const LineCase cases[] = {
        {"typical", "{1234}{2997}Hello|World", kNtscToFilm, "{987}{2397}Hello|World\n"},
        {"with offset", "{1234}{2997}Hello|World", {29.97, 23.976, 10}, "{997}{2407}Hello|World\n"},
        {"negative start", "{-1}{5}x", kNtscToFilm, "{0}{4}x\n"},
        {"further brace groups are text", "{100}{200}{y:i}Text", kNtscToFilm,
         "{80}{160}{y:i}Text\n"},
        {"nothing after the frames", "{100}{200}", kNtscToFilm, "{80}{160}\n"},
        {"empty fields stay", "{}{}", kNtscToFilm, "{}{}\n"},
        {"letters stay, offset or not", "{a}{b}c", {29.97, 23.976, 5}, "{a}{b}c\n"},
        {"file-wide default style stays", "{DEFAULT}{}{F:Arial}", kNtscToFilm,
         "{DEFAULT}{}{F:Arial}\n"},
        {"open end stays open", "{4800}{}open end", kNtscToFilm, "{3840}{}open end\n"},
        {"open end with offset", "{4800}{}open end", {25, 25, 5}, "{4805}{}open end\n"},
        {"sign without digits is no number", "{ -}{ 12 }c", kNtscToFilm, "{ -}{9}c\n"},
        {"digits then letters read the digits", "{12abc}{12}c", kNtscToFilm, "{9}{9}c\n"},
        {"white space in fields", "{ 100 }{ 200 }x", kNtscToFilm, "{80}{160}x\n"},
        {"written back in plain decimal", "{+007}{8}x", kPal, "{7}{8}x\n"},
        {"extra opening brace stays", "{{100}{200}x", kNtscToFilm, "{{100}{160}x\n"},
        {"a rate line on its own is retimed like any line", "{1}{1}23.976", kNtscToFilm,
         "{0}{0}23.976\n"},
        {"zero bytes are data", std::string("{100}{200}a\0b", 13), kNtscToFilm,
         std::string("{80}{160}a\0b\n", 13)},
        {"digits beyond 32 bits clamp", "{99999999999}{1}x", kPal, "{2147483647}{1}x\n"},
        // Short fields are read eight bytes at a time: every digit count
        // around that width, leading zeros, and the bytes next to the
        // digits in the character table end the number.
        {"seven digits", "{1234567}{7654321}abcdefgh", kSame, "{1234567}{7654321}abcdefgh\n"},
        {"eight and nine digits", "{12345678}{123456789}abcdefgh", kSame,
         "{12345678}{123456789}abcdefgh\n"},
        {"leading zeros", "{0000001}{00000000}abcdefgh", kSame, "{1}{0}abcdefgh\n"},
        {"colon and slash end the digits", "{12:3}{45/6}abcdefgh", kSame, "{12}{45}abcdefgh\n"},
        {"high bytes end the digits", "{12\xFA\xFF\xF9}{3\x8F}abcdefgh", kSame,
         "{12}{3}abcdefgh\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RetimeLine(row.line, row.params), row.expected);
    }
}

// A line that does not open with two brace groups is copied through with only a newline added.
TEST(RetimeLine, OtherLayoutsGoThroughUnchanged) {
    for (const char* line : {"{100}Text", "{100", "Text{1}{2}", " {1}{2}x", "{100}}{200}x", "",
                             "}{", "{{{{", "{100}{200"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(RetimeLine(line, kNtscToFilm), std::string(line) + "\n");
    }
}

// With the default code page the first field ends at 0x7D, and the next byte is not "{", so the
// line passes through unchanged.
TEST(RetimeLine, BraceSearchFollowsTheCodePage) {
    // 0x81 0x7D is one Shift-JIS character whose second byte looks like "}".
    const std::string trailBrace = "{1\x81}0}{100}x";
    EXPECT_EQ(RetimeLine(trailBrace, kNtscToFilm), trailBrace + "\n");
    EXPECT_EQ(RetimeLine(trailBrace, kNtscToFilm, CodePage(CodePage::Kind::ShiftJis)),
              "{0}{80}x\n");
    // Without a digit the whole double-byte field is kept as it stands.
    EXPECT_EQ(RetimeLine("{\x81}}{100}x", kNtscToFilm, CodePage(CodePage::Kind::ShiftJis)),
              "{\x81}}{80}x\n");
    // A lead byte at the very end has no trail byte to swallow.
    const std::string dangling = "{1}{2\x81";
    EXPECT_EQ(RetimeLine(dangling, kNtscToFilm, CodePage(CodePage::Kind::Big5)), dangling + "\n");
}

// The same buffer is reused for both calls, and the widest value, kMin, is written in full both
// times.
TEST(FormatFramePair, WritesExtremes) {
    FramePairText buffer;
    EXPECT_EQ(FormatFramePair(buffer, kMin, kMin), "{-2147483648}{-2147483648}");
    EXPECT_EQ(FormatFramePair(buffer, 0, kMax), "{0}{2147483647}");
}

}  // namespace
}  // namespace tempiro
