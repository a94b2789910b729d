// What tempiro-cli writes: the converted bytes for its options and its two
// ways of naming files.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "cli_run.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

class CliConvertTest : public testing::Test {
protected:
    // Converts `input` with `options` from a file into a file and returns the
    // destination's bytes; the run must succeed silently.
    // `warning` is what standard error must say after "tempiro-cli: warning: 'in.sub'".
    std::string Convert(std::vector<std::string> options, const std::string& input,
                        const std::string& warning = "") {
        const ProcessResult result = RunCliInFolder(dir, std::move(options), input);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, warning.empty() ? ""
                                              : "tempiro-cli: warning: '" + (dir / "in.sub") + "'" +
                                                    warning + "\n");
        EXPECT_EQ(result.out, "");
        return ReadFile(dir / "out.sub");
    }

    TempDir dir;
};

TEST_F(CliConvertTest, DefaultsRetimeFrom2997To23976WithCrLf) {
    const std::string input =
        "{1234}{2997}Hello|World\n"
        "{145}{290}{y:i}Truncated\r\n"
        "no frames here\n"
        "\n"
        "{100}{200}last line without a line end";
    EXPECT_EQ(Convert({}, input),
              "{987}{2397}Hello|World\r\n"
              "{115}{231}{y:i}Truncated\r\n"
              "no frames here\r\n"
              "\r\n"
              "{80}{160}last line without a line end\r\n");
}

TEST_F(CliConvertTest, StandardInputToStandardOutput) {
    WriteFile(dir / "in.sub", "{1000}{2000}x\n{10}{20}y\n");
    const ProcessResult result = RunCliOnStdin(dir / "in.sub", {"-", "-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "{800}{1600}x\r\n{8}{16}y\r\n");
}

TEST_F(CliConvertTest, FileToStandardOutputAndStandardInputToFile) {
    WriteFile(dir / "in.sub", "{1000}{2000}x\n");
    const ProcessResult toStdout = RunCli({dir / "in.sub", "-"});
    EXPECT_EQ(toStdout.exitCode, 0);
    EXPECT_EQ(toStdout.out, "{800}{1600}x\r\n");

    WriteFile(dir / "old.sub", "an older and much longer destination that must be emptied first\n");
    const ProcessResult fromStdin = RunCliOnStdin(dir / "in.sub", {"-", dir / "old.sub"});
    EXPECT_EQ(fromStdin.exitCode, 0);
    EXPECT_EQ(fromStdin.err, "");
    EXPECT_EQ(ReadFile(dir / "old.sub"), "{800}{1600}x\r\n");
}

TEST_F(CliConvertTest, BundledSampleConvertsLineForLine) {
    const std::string sample = ReadFile(TEMPIRO_SAMPLE_PATH);
    ASSERT_FALSE(sample.empty());
    const std::string output = Convert({}, sample);
    // Same texts after the frames, every frame number lower at the lower rate.
    std::size_t inPos = 0;
    std::size_t outPos = 0;
    int lines = 0;
    while (inPos < sample.size()) {
        const std::size_t inEnd = sample.find("\r\n", inPos);
        const std::size_t outEnd = output.find("\r\n", outPos);
        ASSERT_NE(inEnd, std::string::npos);
        ASSERT_NE(outEnd, std::string::npos);
        const std::string in = sample.substr(inPos, inEnd - inPos);
        const std::string out = output.substr(outPos, outEnd - outPos);
        SCOPED_TRACE(in);
        const std::size_t inText = in.find('}', in.find('}') + 1) + 1;
        const std::size_t outText = out.find('}', out.find('}') + 1) + 1;
        EXPECT_EQ(in.substr(inText), out.substr(outText));
        EXPECT_LT(std::stoi(out.substr(1)), std::stoi(in.substr(1)));
        inPos = inEnd + 2;
        outPos = outEnd + 2;
        ++lines;
    }
    EXPECT_EQ(outPos, output.size());
    EXPECT_GE(lines, 15);
}

// Arguments that are accepted, each shown by what it does to one line.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> options;
    const char* expected;  // the destination of "{100}{200}x"
};

const AcceptedCase kAcceptedCases[] = {
    {"EqualRates", {"--from", "25", "--to", "25"}, "{100}{200}x\r\n"},
    {"NegativeRateAfterEquals", {"--from=-25", "--to", "25"}, "{-100}{-200}x\r\n"},
    {"NegativeRateAsNextArgument", {"--from", "-25", "--to", "25"}, "{-100}{-200}x\r\n"},
    {"Exponent", {"--from", "2.5e1", "--to", "25"}, "{100}{200}x\r\n"},
    {"PlusSign", {"--from", "+25", "--to", "+25"}, "{100}{200}x\r\n"},
    {"Fraction", {"--from", "50/2", "--to", "25/1"}, "{100}{200}x\r\n"},
    {"OffsetAsNextArgument", {"--offset", "-7"}, "{73}{153}x\r\n"},
    {"OffsetWithPlus", {"--offset=+7"}, "{87}{167}x\r\n"},
    {"SmallestOffsetWraps", {"--offset", "-2147483648"}, "{-2147483568}{-2147483488}x\r\n"},
    {"LargestOffsetWraps", {"--offset", "2147483647"}, "{-2147483569}{-2147483489}x\r\n"},
};

class CliAcceptedArgument : public CliConvertTest,
                            public testing::WithParamInterface<AcceptedCase> {};

TEST_P(CliAcceptedArgument, ConvertsWithThatValue) {
    EXPECT_EQ(Convert(GetParam().options, "{100}{200}x\n"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CliAcceptedArgument, testing::ValuesIn(kAcceptedCases), RowName{});

TEST_F(CliConvertTest, ExactFractionsAvoidTheDecimalRatesTruncation) {
    // 145 / 29.97 * 23.976 is 115.99999999999999 in double arithmetic; with the
    // rates these decimals stand for, the scaled frames come out whole.
    const std::string input = "{145}{275}a\n{290}{1000}b\n";
    EXPECT_EQ(Convert({"--from", "30000/1001", "--to", "24000/1001"}, input),
              "{116}{220}a\r\n{232}{800}b\r\n");
    EXPECT_EQ(Convert({}, input), "{115}{219}a\r\n{231}{800}b\r\n");
    // A fraction is not its rounded decimal: 3000000 frames of 30000/1001 FPS
    // are 2502500 at 25 FPS, of 29.97 FPS 2502502.
    EXPECT_EQ(Convert({"--from", "30000/1001", "--to", "25"}, "{3000000}{0}x\n"),
              "{2502500}{0}x\r\n");
}

TEST_F(CliConvertTest, NumbersIgnoreACommaDecimalLocale) {
    // The program takes the user's locale for character set and messages; a
    // German LC_NUMERIC must not make it read "29,97" or reject "29.97".
    constexpr const char* kGerman = "de_DE.UTF-8";
    const locale_t german = newlocale(LC_ALL_MASK, kGerman, nullptr);
    if (german == nullptr) GTEST_SKIP() << kGerman << " is not installed";
    freelocale(german);
    WriteFile(dir / "in.sub", "{145}{1000}x\n");
    Invocation call;
    call.locale = std::string{"LC_ALL="} + kGerman;
    call.args = {"--from", "29.97", "--to", "23.976", dir / "in.sub", "-"};
    const ProcessResult accepted = RunCli(call);
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_EQ(accepted.out, "{115}{800}x\r\n");
    call.args[1] = "29,97";
    EXPECT_EQ(RunCli(call).exitCode, 2);
}

TEST_F(CliConvertTest, RoundTakesTheNearestFrame) {
    const std::string input = "{145}{-1}x\n{275}{290}y\n";
    EXPECT_EQ(Convert({}, input), "{115}{0}x\r\n{219}{231}y\r\n");
    EXPECT_EQ(Convert({"--round"}, input), "{116}{-1}x\r\n{220}{232}y\r\n");
}

// --fps-header, from a file and from standard input (which cannot be re-read).
struct FpsHeaderCase {
    const char* name;
    std::vector<std::string> options;
    const char* input;
    const char* expected;
    std::string warning = "";  // after the source's name
};

// A rate line that declares another rate than the one converted from is
// rewritten all the same, and warned about.
constexpr const char* kDeclares25 =
    " declares 25 fps but was converted from 29.97 (--fps-header takes the file's own rate)";

const FpsHeaderCase kFpsHeaderCases[] = {
    {"DefaultsRewriteTheRateLine",
     {},
     "{1}{1}29.970\r\n{145}{290}x\r\n",
     "{1}{1}23.976\r\n{115}{231}x\r\n"},
    {"DeclaredDefaultRate",
     {"--fps-header"},
     "{1}{1}29.97\r\n{145}{290}x\r\n",
     "{1}{1}23.976\r\n{115}{231}x\r\n"},
    {"RateTakenFromHeader",
     {"--fps-header"},
     "{1}{1}25\r\n{100}{200}x\r\n",
     "{1}{1}23.976\r\n{95}{191}x\r\n"},
    {"ExplicitFromWins",
     {"--fps-header", "--from", "29.97"},
     "{1}{1}25\r\n{100}{200}x\r\n",
     "{1}{1}23.976\r\n{80}{160}x\r\n",
     kDeclares25},
    {"HeaderAfterByteOrderMark",
     {"--fps-header", "--to", "50"},
     "\xEF\xBB\xBF{1}{1}25\n{100}{200}x\n",
     "\xEF\xBB\xBF{1}{1}50\r\n{200}{400}x\r\n"},
    {"WithoutTheOptionTheRateLineDeclaresTheNewRate",
     {},
     "{1}{1}25\r\n{100}{200}x\r\n",
     "{1}{1}23.976\r\n{80}{160}x\r\n",
     kDeclares25},
    {"SameRateWithinATenthOfAPercentIsNoSurprise",
     {"--from", "23.976", "--to", "25"},
     "{1}{1}23.99\r\n{100}{200}x\r\n",
     "{1}{1}25\r\n{104}{208}x\r\n"},
    {"RateLineOnTheThirdLineSetsTheRateOfTheLinesAbove",
     {"--fps-header", "--to", "50"},
     "{100}{200}x\n\n{DEFAULT}{}{c:$0000ff}\n{0}{0}25fps\n{100}{200}y\n",
     "{200}{400}x\r\n\r\n{DEFAULT}{}{c:$0000ff}\r\n{1}{1}50fps\r\n{200}{400}y\r\n"},
    {"WriteFpsHeaderAddsTheLineAfterTheByteOrderMark",
     {"--write-fps-header", "--from", "25", "--to", "30000/1001"},
     "\xEF\xBB\xBF{100}{200}x\n",
     "\xEF\xBB\xBF{1}{1}29.97\r\n{119}{239}x\r\n"},
    {"WriteFpsHeaderKeepsAnExistingRateLine",
     {"--write-fps-header", "--fps-header", "--to", "25"},
     "{1}{1}50\n{100}{200}x\n",
     "{1}{1}25\r\n{50}{100}x\r\n"},
};

class CliFpsHeader : public CliConvertTest, public testing::WithParamInterface<FpsHeaderCase> {};

TEST_P(CliFpsHeader, FromFile) {
    EXPECT_EQ(Convert(GetParam().options, GetParam().input, GetParam().warning),
              GetParam().expected);
}

TEST_P(CliFpsHeader, FromStandardInput) {
    WriteFile(dir / "in.sub", GetParam().input);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"-", "-"});
    const ProcessResult result = RunCliOnStdin(dir / "in.sub", args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, GetParam().warning.empty()
                              ? ""
                              : "tempiro-cli: warning: standard input" + GetParam().warning + "\n");
    EXPECT_EQ(result.out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CliFpsHeader, testing::ValuesIn(kFpsHeaderCases), RowName{});

TEST_F(CliConvertTest, FpsHeaderFromStandardInputPassesLongInputThrough) {
    // Much more than a pipe holds, so the feeding of the converted pipe and the
    // conversion have to take turns.
    std::string input = "{1}{1}25\n";
    std::string expected = "{1}{1}23.976\r\n";
    for (int i = 0; i < 20000; ++i) {
        input += "{100}{200}a line of subtitle text to make the input long\n";
        expected += "{95}{191}a line of subtitle text to make the input long\r\n";
    }
    WriteFile(dir / "in.sub", input);
    const ProcessResult result =
        RunCliOnStdin(dir / "in.sub", {"--fps-header", "-", dir / "out.sub"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "out.sub"), expected);
}

TEST_F(CliConvertTest, FpsHeaderFromStandardInputStopsAtCtrlZ) {
    // The conversion stops reading at 0x1A while megabytes are still to come:
    // the feeding has to give up rather than block or kill the program.
    std::string input = "{1}{1}25\n{100}{200}x\n\x1A";
    input.append(4 << 20, 'z');
    WriteFile(dir / "in.sub", input);
    const ProcessResult result = RunCliOnStdin(dir / "in.sub", {"--fps-header", "-", "-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "{1}{1}23.976\r\n{95}{191}x\r\n");
}

TEST_F(CliConvertTest, EncodingDecidesWhetherATrailByteIsABrace) {
    // A lead byte followed by 0x7B or 0x7D is one character in a double-byte
    // set: the start field below is "L{L}", which has no digit and stays. As
    // a single-byte set the field ends at the first "}", and "}{200}" is no
    // match. The second line is retimed either way (a file without one gets a
    // warning). The names the program does not know itself come from iconv.
    const struct {
        const char* encoding;  // nullptr: the locale's, the C locale's ASCII
        char lead;
        bool doubleByte;
    } rows[] = {
        {"shift_jis", '\x83', true},   {"932", '\x83', true},     {"MS_KANJI", '\x83', true},
        {"CSSHIFTJIS", '\x81', true},  {"IBM943", '\x83', true},  {"SHIFT_JISX0213", '\x83', true},
        {"WINDOWS-936", '\x81', true}, {"BIGFIVE", '\xA4', true}, {"CN-BIG5", '\xA4', true},
        {"JOHAB", '\x88', true},       {"UTF-8", '\x83', false},  {"CP866", '\x83', false},
        {"L1", '\x83', false},         {nullptr, '\x83', false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.encoding ? row.encoding : "locale");
        const std::string field = std::string{row.lead} + "{" + row.lead + "}";
        const std::string input = "{" + field + "}{200}x\n{100}{200}y\n";
        const std::string expected =
            "{" + field + (row.doubleByte ? "}{160}x" : "}{200}x") + "\r\n{80}{160}y\r\n";
        std::vector<std::string> options;
        if (row.encoding) options = {"--encoding", row.encoding};
        EXPECT_EQ(Convert(options, input), expected);
    }
}

TEST_F(CliConvertTest, BatchConvertsEachSourceIntoTheFolder) {
    std::filesystem::create_directory(dir / "out");
    std::filesystem::create_directory(dir / "sub");
    WriteFile(dir / "a.sub", "{1000}{2000}a\n");
    WriteFile(dir / "sub/b.sub", "{10}{20}b\n");
    const ProcessResult result =
        RunCli({"--to", "25", "--output-dir", dir / "out", dir / "a.sub", dir / "sub/b.sub"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "out/a.sub"), "{834}{1668}a\r\n");
    EXPECT_EQ(ReadFile(dir / "out/b.sub"), "{8}{16}b\r\n");
}

}  // namespace
}  // namespace tempiro
