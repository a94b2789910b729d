// The first line's frame-rate declaration as players write it, read on its
// own and then through whole conversions of real files.

#include "fps_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert_file.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;

// One row per line; a row with an empty rate is a line that must be rejected, and the tail is
// compared with the text from the offset the parser reports.
struct HeaderCase {
    const char* name;
    std::string line;
    std::optional<double> rate;  // nothing: the line declares no rate
    std::string tail = "";       // what follows the number
};

TEST(ReadFpsHeader, TakesTheRatesPlayersWrite) {
    const HeaderCase cases[] = {
        {"plain", "{1}{1}23.976", 23.976},
        {"whole number", "{1}{1}25", 25},
        {"decimal comma", "{1}{1}12,500", 12.5},
        {"text after the number", "{1}{1}25.000 movie info: XVID", 25, " movie info: XVID"},
        {"tab and text after it", "{1}{1}29.97\tby someone", 29.97, "\tby someone"},
        {"spaces before the number", "{1}{1}  30", 30, ""},
        {"tab before the number", "{1}{1}\t24", 24, ""},
        {"trailing carriage return", "{1}{1}25\r", 25, "\r"},
        {"lowest rate", "{1}{1}1", 1},
        {"highest rate", "{1}{1}1000", 1000},
        {"highest rate with zeros", "{1}{1}1000.000", 1000},
        {"many leading zeros", "{1}{1}000000000000000000000025", 25},
        {"many decimals", "{1}{1}23.976023976023976023976", 23.976023976023976},
    };
    for (const auto& row : cases) {
        // Names the failing row in the report, since every row runs the same assertions.
        SCOPED_TRACE(row.name);
        const std::optional<FpsHeader> header = ReadFpsHeader(row.line);
        // ASSERT ends the whole test on the first row that fails to parse, so the next line never
        // dereferences an empty optional.
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->rate, *row.rate);
        // An offset equal to the line's length gives an empty tail, as in "plain"; an offset past
        // the end would make substr throw.
        EXPECT_EQ(row.line.substr(header->tailOffset), row.tail);
    }
}

// The frames must be exactly "{1}{1}" with nothing before them. The rate must be decimal digits
// with at most one '.' or ',' followed by more digits, with no sign, exponent or letters glued on,
// and it must lie from 1 to 1000 inclusive. So "0.999" and "1000.001" fail, and so does a
// 401-digit number.
TEST(ReadFpsHeader, OtherLinesDeclareNothing) {
    const HeaderCase cases[] = {
        {"empty", "", {}},
        {"no rate", "{1}{1}", {}},
        {"only spaces", "{1}{1}   ", {}},
        {"text", "{1}{1}Hello", {}},
        {"letters glued to the number", "{1}{1}25fps", {}},
        {"point without decimals", "{1}{1}25.", {}},
        {"point without whole part", "{1}{1}.5", {}},
        {"two decimal marks", "{1}{1}25.0.0", {}},
        {"both marks", "{1}{1}1,000.5", {}},
        {"sign", "{1}{1}+25", {}},
        {"negative", "{1}{1}-25", {}},
        {"exponent", "{1}{1}2.5e1", {}},
        {"below one", "{1}{1}0.999", {}},
        {"zero", "{1}{1}0", {}},
        {"above a thousand", "{1}{1}1000.001", {}},
        {"far too large", "{1}{1}1" + std::string(400, '0'), {}},
        {"other frames", "{1}{2}25", {}},
        {"spaced frames", "{ 1}{1}25", {}},
        {"leading zero frame", "{01}{1}25", {}},
        {"leading space", " {1}{1}25", {}},
        {"infinity", "{1}{1}inf", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Only presence is checked, so the empty rate in these rows is never read.
        EXPECT_FALSE(ReadFpsHeader(row.line).has_value());
    }
}

// The new rate is written in its shortest form ("24", not "24.000") and keeps a source comma as
// its decimal mark. Spaces between the frames and the number are dropped, and the tail is copied
// unchanged. 24000/1001 comes out with 15 significant digits.
TEST(AppendRewrittenFpsHeader, WritesTheNewRateAndKeepsTheTail) {
    struct Case {
        const char* name;
        std::string line;
        double destFps;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "{1}{1}29.970", 23.976, "{1}{1}23.976"},
        {"keeps the text", "{1}{1}25.000 movie info: XVID", 24, "{1}{1}24 movie info: XVID"},
        {"keeps the comma", "{1}{1}12,500", 23.976, "{1}{1}23,976"},
        {"comma and a whole rate", "{1}{1}12,5 x", 25, "{1}{1}25 x"},
        {"spaces before the number go", "{1}{1}  30 keep", 25, "{1}{1}25 keep"},
        {"exact fraction", "{1}{1}25", 24000.0 / 1001, "{1}{1}23.976023976024"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::optional<FpsHeader> header = ReadFpsHeader(row.line);
        ASSERT_TRUE(header.has_value());
        // Starting from a non-empty buffer shows the function appends to out and keeps what was
        // already there.
        std::string out = "before:";
        AppendRewrittenFpsHeader(out, row.line, *header, row.destFps);
        EXPECT_EQ(out, "before:" + row.expected);
    }
}

// With a declared 25 the data line scales by 23.976/25: 250 gives 239.76, written 239, and 500
// gives 479. Without one the factor is 23.976/29.97 = 0.8, so 250 gives 200. The rejected first
// line is then retimed like any line: {1}{1} gives {0}{0}. Output lines always end in CR LF, and a
// byte-order mark is kept in front of the header.
TEST(ConvertFile, TakesTheDeclaredRateAndRewritesTheHeader) {
    struct Case {
        const char* name;
        std::string source;
        std::string expected;
        double sourceFps;  // what the run reports it converted from
        // Whether the run took its source rate from the first line instead of the given one.
        bool fromHeader;
    };
    // From 29.97 (not used when the file declares 25) to 23.976.
    const Case cases[] = {
        {"player's text", "{1}{1}25.000 movie info: XVID\n{250}{500}a\n",
         "{1}{1}23.976 movie info: XVID\r\n{239}{479}a\r\n", 25, true},
        {"comma", "{1}{1}25,000\r\n{250}{500}a\r\n", "{1}{1}23,976\r\n{239}{479}a\r\n", 25, true},
        {"after a byte-order mark", "\xEF\xBB\xBF{1}{1}25\n{250}{500}a\n",
         "\xEF\xBB\xBF{1}{1}23.976\r\n{239}{479}a\r\n", 25, true},
        {"out of range is an ordinary line", "{1}{1}1001\n{250}{500}a\n",
         "{0}{0}1001\r\n{200}{400}a\r\n", 29.97, false},
        {"only on the first line", "{250}{500}a\n{1}{1}25\n", "{200}{400}a\r\n{0}{0}25\r\n", 29.97,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "in.sub", row.source);
        ConvertOptions options;
        // Both options are needed here: one rewrites the header, the other takes the source rate
        // from it.
        options.rewriteFpsHeader = true;
        options.sourceRateFromHeader = true;
        RecordingHost host;
        const ConvertOutcome outcome =
            ConvertFile(dir / "in.sub", dir / "out.sub", {29.97, 23.976, 0}, host, options);
        EXPECT_EQ(outcome.status, ConvertStatus::Converted);
        EXPECT_EQ(ReadFile(dir / "out.sub"), row.expected);
        // The input file must be left exactly as it was.
        EXPECT_EQ(ReadFile(dir / "in.sub"), row.source);
        EXPECT_EQ(outcome.statistics.sourceFps, row.sourceFps);
        EXPECT_EQ(outcome.statistics.rateFromHeader, row.fromHeader);
        // The final line feed does not add an empty third line, and a rewritten header still
        // counts as a retimed line.
        EXPECT_EQ(outcome.statistics.linesRead, 2);
        EXPECT_EQ(outcome.statistics.linesRetimed, 2);
    }
}

}  // namespace
}  // namespace tempiro
