// The rate line as players read it: recognised on its own, written back,
// and found (or not) among the first lines of whole files.

#include "rate_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert_file.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;

// Same layout as the header rows: an empty rate means the line must be rejected.
struct RateLineCase {
    const char* name;
    std::string line;
    std::optional<double> rate;  // nothing: the line is no rate line
    std::string tail = "";       // what follows the rate
};

// Looser than the strict header: the start field need only read as 0 or 1 (leading zero, space or
// plus allowed), and the end field as 0 or 1 or hold no digit at all. The rate takes one decimal
// mark and its digits, so in "1,000.5" the comma gives 1.000 and ".5" is left as the tail. A bare
// trailing point is consumed, and letters may follow directly.
TEST(ReadRateLine, TakesTheFormsPlayersRead) {
    const RateLineCase cases[] = {
        {"plain", "{1}{1}23.976", 23.976},
        {"zero frames, as older writers made it", "{0}{0}23.976", 23.976},
        {"open end", "{1}{}25", 25},
        {"zero and one", "{0}{1}25", 25},
        {"leading zero frame", "{01}{1}25", 25},
        {"spaced frame", "{ 1}{1}25", 25},
        {"plus sign", "{+1}{1}25", 25},
        {"end field without a digit", "{1}{x}25", 25},
        {"whole number", "{1}{1}25", 25},
        {"decimal comma", "{1}{1}12,500", 12.5},
        {"letters after the rate", "{1}{1}25fps", 25, "fps"},
        {"text after the rate", "{1}{1}25.000 movie info: XVID 1.0", 25, " movie info: XVID 1.0"},
        {"space before the rate", "{1}{1} 25", 25},
        {"tab before the rate", "{1}{1}\t24", 24},
        {"point without decimals", "{1}{1}25.", 25},
        {"a second point is text", "{1}{1}23.976.", 23.976, "."},
        {"comma then point", "{1}{1}1,000.5", 1, ".5"},
        {"trailing carriage return is text", "{1}{1}25\r", 25, "\r"},
        {"lowest rate", "{1}{1}1", 1},
        {"highest rate", "{1}{1}1000.000", 1000},
        {"many leading zeros", "{1}{1}000000000000000000000025", 25},
        {"many decimals", "{1}{1}23.976023976023976023976", 23.976023976023976},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<RateLine> rateLine = ReadRateLine(row.line);
        ASSERT_TRUE(rateLine.has_value());
        // Compared with ==, so the many-decimals row must parse to the very double of its literal.
        EXPECT_EQ(rateLine->rate, *row.rate);
        EXPECT_EQ(row.line.substr(rateLine->tailOffset), row.tail);
    }
}

// Frames that read as anything but 0 or 1, a start field with no digit, and a missing second field
// all reject the line. So does a rate outside 1 to 1000, or one that does not begin with a digit.
TEST(ReadRateLine, NearMissesAreOrdinaryLines) {
    const RateLineCase cases[] = {
        {"empty", "", {}},
        {"frames only", "{1}{1}", {}},
        {"only spaces", "{1}{1}   ", {}},
        {"text", "{1}{1}Hello", {}},
        {"start frame 2", "{2}{1}25", {}},
        {"end frame 2", "{1}{2}25", {}},
        {"negative start", "{-1}{1}25", {}},
        {"start without a digit", "{}{1}25", {}},
        {"below one", "{1}{1}0.5", {}},
        {"zero", "{1}{1}0", {}},
        {"above a thousand", "{1}{1}2000", {}},
        {"just above a thousand", "{1}{1}1000.001", {}},
        {"far too large", "{1}{1}1" + std::string(400, '0'), {}},
        {"point without whole part", "{1}{1}.5", {}},
        {"sign", "{1}{1}+25", {}},
        {"negative", "{1}{1}-25", {}},
        {"leading space", " {1}{1}25", {}},
        {"one field", "{1}25", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ReadRateLine(row.line).has_value());
    }
}

// Three decimals at most, trailing zeros dropped: 29.970 gives "29.97" and 24.9999 gives "25".
// When an exact Fraction is given it decides the halfway case: 17/16 = 1.0625 gives "1.063". A
// rate outside 1 to 1000, or a negative one, gives no text.
TEST(DeclaredRate, ThreeDecimalsAtMostRoundedHalfAwayFromZero) {
    struct Case {
        const char* name;
        double rate;
        std::optional<Fraction> exact;
        std::optional<std::string> declared;
    };
    const Case cases[] = {
        {"film", 23.976, {}, "23.976"},
        {"whole", 25, {}, "25"},
        {"trailing zero", 29.970, {}, "29.97"},
        {"exact film", 24000.0 / 1001, Fraction{24000, 1001}, "23.976"},
        {"exact NTSC", 30000.0 / 1001, Fraction{30000, 1001}, "29.97"},
        {"half rounds up", 23.9765, {}, "23.977"},
        {"exact half rounds up", 1.0625, Fraction{17, 16}, "1.063"},
        {"rounds to a whole number", 24.9999, {}, "25"},
        {"small decimals keep their zero", 25.05, {}, "25.05"},
        {"lowest", 1, {}, "1"},
        {"highest", 1000, {}, "1000"},
        {"below the range", 0.5, {}, std::nullopt},
        {"above the range", 1000.5, {}, std::nullopt},
        {"negative", -25, {}, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Compares optional strings, so a rate out of range must give nullopt rather than an empty
        // string.
        EXPECT_EQ(DeclaredRate(row.rate, row.exact), row.declared);
    }
}

// Whole files from 29.97 to 23.976 with the rate taken from the rate line:
// where it may stand, and what is written for it.
TEST(ConvertFile, FindsTheRateLineAmongTheFirstThreeNonEmptyLines) {
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
        std::int64_t rateLineNumber;  // 0: none found
    };
    // Only the first three non-empty lines are searched, and the rate found applies to lines above
    // it as well: {250} becomes {239} at 25 to 23.976. An out-of-range candidate is retimed as an
    // ordinary line, and the search goes on. Every accepted rate line is rewritten as "{1}{1}"
    // plus the new rate, which is why "{0}{0}50 x" becomes "{1}{1}23.976 x". A rate line past the
    // first three is retimed like text, so {0}{0} stays {0}{0}.
    const Case cases[] = {
        {"first line", "{1}{1}25.000 movie info: XVID\n{250}{500}a\n",
         "{1}{1}23.976 movie info: XVID\r\n{239}{479}a\r\n", 1},
        {"after a byte-order mark", "\xEF\xBB\xBF{1}{1}25\n{250}{500}a\n",
         "\xEF\xBB\xBF{1}{1}23.976\r\n{239}{479}a\r\n", 1},
        {"after empty lines, which do not count", "\n\r\n\r\r\n{250}{500}a\n{0}{0}25\n",
         "\r\n\r\n\r\r\n{239}{479}a\r\n{1}{1}23.976\r\n", 5},
        {"third non-empty line sets the rate of the two above",
         "{DEFAULT}{}{c:$0000ff}\n{250}{500}a\n{1}{1}25,000\n{250}{500}b\n",
         "{DEFAULT}{}{c:$0000ff}\r\n{239}{479}a\r\n{1}{1}23.976\r\n{239}{479}b\r\n", 3},
        {"fourth non-empty line is an ordinary line", "a\nb\nc\n{1}{1}25\n",
         "a\r\nb\r\nc\r\n{0}{0}25\r\n", 0},
        {"out of range goes on to the next", "{1}{1}2000\n{1}{1}25\n{250}{500}a\n",
         "{0}{0}2000\r\n{1}{1}23.976\r\n{239}{479}a\r\n", 2},
        {"the first of two gives the rate, both declare the new one",
         "{1}{1}25\n{0}{0}50 x\n{250}{500}a\n", "{1}{1}23.976\r\n{1}{1}23.976 x\r\n{239}{479}a\r\n",
         1},
        {"a second one past the first three is an ordinary line", "{1}{1}25\na\nb\n{0}{0}50\n",
         "{1}{1}23.976\r\na\r\nb\r\n{0}{0}50\r\n", 1},
        {"a file of the rate line alone, without a line end", "{1}{1}25", "{1}{1}23.976\r\n", 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "in.sub", row.source);
        ConvertOptions options;
        options.sourceRateFromHeader = true;
        RecordingHost host;
        const ConvertOutcome outcome =
            ConvertFile(dir / "in.sub", dir / "out.sub", {29.97, 23.976, 0}, host, options);
        EXPECT_EQ(outcome.status, ConvertStatus::Converted);
        EXPECT_EQ(ReadFile(dir / "out.sub"), row.expected);
        EXPECT_EQ(outcome.statistics.rateLineNumber, row.rateLineNumber);
        EXPECT_EQ(outcome.statistics.rateFromHeader, row.rateLineNumber != 0);
        // The run reports 25 when the rate line supplied it, and otherwise the 29.97 it was given.
        EXPECT_EQ(outcome.statistics.sourceFps, row.rateLineNumber != 0 ? 25.0 : 29.97);
    }
}

// Without being asked to take the file's rate, a run still rewrites the rate
// line, converts every other line from its own source rate, and can give a
// file without a rate line one.
TEST(ConvertFile, RewritesTheRateLineAndAddsOneOnRequest) {
    // A rate line is rewritten to the destination rate but its frames are not retimed. If the
    // destination rate gives no declared text, as 2000 and -50 do, the line stays as it stands.
    // Other lines use the given source rate: 1 at 25 to 2000 becomes 80. The inserted line goes
    // after any byte-order mark, and is not added when a rate line already exists.
    struct Case {
        const char* name;
        // Rows give two rates; the omitted offset is value-initialized to 0.
        RetimeParams params;
        bool insert;
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {"rewritten, not retimed",
         {29.97, 23.976},
         false,
         "{1}{1}29.970\n{1000}{2000}a\n",
         "{1}{1}23.976\r\n{800}{1600}a\r\n"},
        {"destination out of range stays as it stands",
         {25, 2000},
         false,
         "{1}{1} 25 x\n{1}{2}a\n",
         "{1}{1} 25 x\r\n{80}{160}a\r\n"},
        {"added after the byte-order mark",
         {25, 50},
         true,
         "\xEF\xBB\xBF{1}{2}a\n",
         "\xEF\xBB\xBF{1}{1}50\r\n{2}{4}a\r\n"},
        {"an empty file becomes that line", {25, 50}, true, "", "{1}{1}50\r\n"},
        {"not added where one is", {25, 50}, true, "\n{0}{0}25\n", "\r\n{1}{1}50\r\n"},
        {"not added for a rate out of range", {25, -50}, true, "{1}{2}a\n", "{-2}{-4}a\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "in.sub", row.source);
        ConvertOptions options;
        options.insertRateLine = row.insert;
        RecordingHost host;
        const ConvertOutcome outcome =
            ConvertFile(dir / "in.sub", dir / "out.sub", row.params, host, options);
        EXPECT_EQ(outcome.status, ConvertStatus::Converted);
        EXPECT_EQ(ReadFile(dir / "out.sub"), row.expected);
        // False because this run never asks for the file's own rate.
        EXPECT_FALSE(outcome.statistics.rateFromHeader);
    }
}

}  // namespace
}  // namespace tempiro
