// What tempiro-cli says about a file it converted: a file that declares no
// rate when asked to, a file with nothing to retime, and --verbose's figures;
// and the rate declarations and negative rates as users write them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "file_state.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

class CliReportTest : public testing::Test {
protected:
    // Runs `options` on `input` from in.sub into out.sub.
    ProcessResult Run(std::vector<std::string> options, const std::string& input) {
        return RunCliInFolder(dir, std::move(options), input);
    }

    // The file name as the CLI prints it in warnings and notices: the full path inside single
    // quotes. The --verbose lines print paths without quotes.
    std::string Quoted(const std::string& name) { return "'" + (dir / name) + "'"; }

    TempDir dir;
};

// Files of other layouts are still converted (copied with CR LF line ends),
// but the user is told.
struct NothingRetimedCase {
    // Also the test's name, through RowName, and what PrintTo shows for the row.
    const char* name;
    std::string input;
    std::string output;
};

// No line begins with {number}{number} at its first character. In BracesElsewhere the braces
// follow a blank or other text, so they do not count. Each output differs from its input only in
// its CR LF line ends.
const NothingRetimedCase kNothingRetimedCases[] = {
    {"SubRip", "1\n00:00:01,000 --> 00:00:02,000\nHello\n",
     "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n"},
    {"MPSub", "FORMAT=TIME\n\n0 2\nHello\n", "FORMAT=TIME\r\n\r\n0 2\r\nHello\r\n"},
    {"OnlyEmptyLines", "\n\n", "\r\n\r\n"},
    {"BracesElsewhere", " {1}{2}x\nText{1}{2}\n", " {1}{2}x\r\nText{1}{2}\r\n"},
};

class CliNothingRetimed : public CliReportTest,
                          public testing::WithParamInterface<NothingRetimedCase> {};

TEST_P(CliNothingRetimed, IsCopiedWithAWarning) {
    const ProcessResult result = Run({}, GetParam().input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "tempiro-cli: warning: no line of " + Quoted("in.sub") +
                              " starts with {start}{end}; copied unchanged\n");
    EXPECT_EQ(ReadFile(dir / "out.sub"), GetParam().output);
    // The source is left as it was; only the destination is written.
    EXPECT_EQ(ReadFile(dir / "in.sub"), GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(Table, CliNothingRetimed, testing::ValuesIn(kNothingRetimedCases),
                         RowName{});

TEST_F(CliReportTest, NoWarningForAnEmptyFileOrOneRetimedLine) {
    // A file with no lines at all gets no warning, while one made of empty lines does
    // (OnlyEmptyLines above). One line that starts with {start}{end} among other lines is enough
    // to stay silent.
    for (const char* input : {"", "1\n00:00:01,000 --> 00:00:02,000\n{100}{200}x\n"}) {
        SCOPED_TRACE(input);
        const ProcessResult result = Run({}, input);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliReportTest, WarningNamesStandardInput) {
    WriteFile(dir / "in.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
    // "-" as source and destination means standard input and standard output, so the converted
    // text comes back in result.out and not in a file.
    const ProcessResult result = RunCliOnStdin(dir / "in.srt", {"-", "-"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "tempiro-cli: warning: no line of standard input starts with {start}{end}; copied "
              "unchanged\n");
    EXPECT_EQ(result.out, "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n");
}

TEST_F(CliReportTest, WarnsForEachSuchFileOfABatch) {
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "a.srt", "1\nHello\n");
    WriteFile(dir / "b.sub", "{100}{200}x\n");
    WriteFile(dir / "c.txt", "plain text\n");
    const ProcessResult result =
        RunCli({"--output-dir", dir / "out", dir / "a.srt", dir / "b.sub", dir / "c.txt"});
    EXPECT_EQ(result.exitCode, 0);
    // Warnings follow the order of the arguments, and b.sub, which has a subtitle line, gets none.
    // At 29.97 -> 23.976 each frame is scaled by 0.8, so 100 becomes 80 and 200 becomes 160.
    EXPECT_EQ(result.err, "tempiro-cli: warning: no line of " + Quoted("a.srt") +
                              " starts with {start}{end}; copied unchanged\n"
                              "tempiro-cli: warning: no line of " +
                              Quoted("c.txt") + " starts with {start}{end}; copied unchanged\n");
    EXPECT_EQ(ReadFile(dir / "out/b.sub"), "{80}{160}x\r\n");
    // Files in a batch keep their own names under --output-dir, whatever their extension.
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "plain text\r\n");
}

// --fps-header on a file that declares no rate (or one out of range, which is
// an ordinary line) converts from the default or given rate and says which.
struct NoDeclaredRateCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string output;
    std::string said;  // after the file's name on standard error; "" for silence
};

// In RateOutOfRange, {1}{1} becomes {0}{0} like any other subtitle line, which shows that the line
// was retimed and not taken as a rate declaration. In RateLineBelowThreeNonEmptyLines, the "\r\n"
// line between the subtitles does not count toward the three.
const NoDeclaredRateCase kNoDeclaredRateCases[] = {
    {"NoHeader",
     {"--fps-header"},
     "{145}{290}x\nnote\n",
     "{115}{231}x\r\nnote\r\n",
     " declares no frame rate; converting from 29.97"},
    {"RateOutOfRange",
     {"--fps-header"},
     "{1}{1}5000\n{100}{200}x\n",
     "{0}{0}5000\r\n{80}{160}x\r\n",
     " declares no frame rate; converting from 29.97"},
    {"RateLineBelowThreeNonEmptyLines",
     {"--fps-header"},
     "{100}{200}x\n\r\n{100}{200}y\nnote\n{1}{1}25\n",
     "{80}{160}x\r\n\r\n{80}{160}y\r\nnote\r\n{0}{0}25\r\n",
     " declares no frame rate; converting from 29.97"},
    {"ExplicitFromIsNoSurprise",
     {"--fps-header", "--from", "25"},
     "{100}{200}x\n",
     "{95}{191}x\r\n",
     ""},
    {"DeclaredRate",
     {"--fps-header"},
     "{1}{1}25\n{100}{200}x\n",
     "{1}{1}23.976\r\n{95}{191}x\r\n",
     ""},
    {"WithoutTheOption", {}, "{100}{200}x\n", "{80}{160}x\r\n", ""},
};

class CliNoDeclaredRate : public CliReportTest,
                          public testing::WithParamInterface<NoDeclaredRateCase> {};

TEST_P(CliNoDeclaredRate, FromFile) {
    const ProcessResult result = Run(GetParam().options, GetParam().input);
    EXPECT_EQ(result.exitCode, 0);
    const std::string said = GetParam().said;
    EXPECT_EQ(result.err, said.empty() ? "" : "tempiro-cli: " + Quoted("in.sub") + said + "\n");
    EXPECT_EQ(ReadFile(dir / "out.sub"), GetParam().output);
}

// Runs the same table through standard streams. The message names "standard input" and not a
// quoted path, and the output is read from result.out.
TEST_P(CliNoDeclaredRate, FromStandardInput) {
    WriteFile(dir / "in.sub", GetParam().input);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"-", "-"});
    const ProcessResult result = RunCliOnStdin(dir / "in.sub", args);
    EXPECT_EQ(result.exitCode, 0);
    const std::string said = GetParam().said;
    EXPECT_EQ(result.err, said.empty() ? "" : "tempiro-cli: standard input" + said + "\n");
    EXPECT_EQ(result.out, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Table, CliNoDeclaredRate, testing::ValuesIn(kNoDeclaredRateCases),
                         RowName{});

// Rate declarations as players write them, through the whole program.
struct HeaderCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string output;
};

// In DecimalComma, 12,500 is read as 12.5: 100 × 23.976 / 12.5 = 191.8, written as 191, and 200
// gives 383. The rewritten declaration uses a point, and the blanks before a rate are not written
// back.
const HeaderCase kHeaderCases[] = {
    {"DecimalComma",
     {"--fps-header"},
     "{1}{1}12,500\r\n{100}{200}x\r\n",
     "{1}{1}23.976\r\n{191}{383}x\r\n"},
    {"TextAfterTheRate",
     {"--fps-header", "--to", "24000/1001"},
     "{1}{1}25.000 movie info: XVID\n{100}{200}x\n",
     "{1}{1}23.976 movie info: XVID\r\n{95}{191}x\r\n"},
    {"SpacesBeforeTheRate",
     {"--fps-header", "--to", "25"},
     "{1}{1}  25\n{100}{200}x\n",
     "{1}{1}25\r\n{100}{200}x\r\n"},
};

class CliRateHeader : public CliReportTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(CliRateHeader, IsReadAndRewritten) {
    const ProcessResult result = Run(GetParam().options, GetParam().input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "out.sub"), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Table, CliRateHeader, testing::ValuesIn(kHeaderCases), RowName{});

// --verbose: one line per converted file, with counts grouped in thousands
// and the rates as the user gave them (or as the file declared its own).
struct VerboseCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string figures;  // the line after "SOURCE -> DEST: "
};

// The first `retimed` lines are subtitles and the rest are plain text, so ManyLines(1234, 1200)
// gives 1,234 lines with 1,200 of them retimed.
std::string ManyLines(int lines, int retimed) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += i < retimed ? "{100}{200}x\n" : "text\n";
    return text;
}

// Empty lines count as lines. In DeclaredRate, the rate line itself is counted as retimed, and its
// 25.000 is shown as 25 followed by the number of the line it was declared on.
const VerboseCase kVerboseCases[] = {
    {"Defaults", {"-v"}, "{100}{200}x\n", "1 line, 1 retimed, 29.97 -> 23.976 fps, offset 0"},
    {"ThousandsAndFraction",
     {"--verbose", "--from", "25", "--to", "24000/1001"},
     ManyLines(1234, 1200),
     "1,234 lines, 1,200 retimed, 25 -> 24000/1001 fps, offset 0"},
    {"NegativeOffset",
     {"-v", "--offset=-12", "--to", "25.000"},
     "{100}{200}x\n\nnote\n",
     "3 lines, 1 retimed, 29.97 -> 25.000 fps, offset -12"},
    {"DeclaredRate",
     {"-v", "--fps-header", "--to", "30000/1001"},
     "\n{1}{1}25.000\n{100}{200}x\n",
     "3 lines, 2 retimed, 25 (line 2) -> 30000/1001 fps, offset 0"},
    {"EmptyFile", {"-v"}, "", "0 lines, 0 retimed, 29.97 -> 23.976 fps, offset 0"},
};

class CliVerbose : public CliReportTest, public testing::WithParamInterface<VerboseCase> {};

TEST_P(CliVerbose, SaysWhatWasConverted) {
    const ProcessResult result = Run(GetParam().options, GetParam().input);
    EXPECT_EQ(result.exitCode, 0);
    // The --verbose line has no "tempiro-cli:" prefix, and standard output stays empty because the
    // text goes to out.sub.
    EXPECT_EQ(result.err,
              (dir / "in.sub") + " -> " + (dir / "out.sub") + ": " + GetParam().figures + "\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CliVerbose, testing::ValuesIn(kVerboseCases), RowName{});

TEST_F(CliReportTest, VerboseNamesStandardStreamsAndComesAfterAWarning) {
    WriteFile(dir / "in.srt", "1\nHello\n");
    const ProcessResult result = RunCliOnStdin(dir / "in.srt", {"-v", "--fps-header", "-", "-"});
    EXPECT_EQ(result.exitCode, 0);
    // Order on standard error: the notice about the missing rate first, then the warning, and the
    // --verbose figures last.
    EXPECT_EQ(result.err,
              "tempiro-cli: standard input declares no frame rate; converting from 29.97\n"
              "tempiro-cli: warning: no line of standard input starts with {start}{end}; copied "
              "unchanged\n"
              "standard input -> standard output: 2 lines, 0 retimed, 29.97 -> 23.976 fps, "
              "offset 0\n");
    EXPECT_EQ(result.out, "1\r\nHello\r\n");
}

TEST_F(CliReportTest, VerboseSaysNothingOfAFileThatFailed) {
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "a.sub", "{100}{200}x\n");
    // The missing source fails first; the batch still goes on to a.sub, but exits with 1.
    const ProcessResult result =
        RunCli({"-v", "--output-dir", dir / "out", dir / "missing.sub", dir / "a.sub"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tempiro-cli: cannot open source " + Quoted("missing.sub") +
                              ": No such file or directory\n" + (dir / "a.sub") + " -> " +
                              (dir / "out/a.sub") +
                              ": 1 line, 1 retimed, 29.97 -> 23.976 fps, offset 0\n");
    EXPECT_FALSE(Exists(dir / "out/missing.sub"));
    EXPECT_EQ(ReadFile(dir / "out/a.sub"), "{80}{160}x\r\n");
}

// A negative rate mirrors the frames; the argument parser must not take
// "-.5" for an option in either spelling.
TEST_F(CliReportTest, NegativeDecimalRatesInBothSpellings) {
    // Frames are scaled by source rate over destination rate. From -.5 to 1 the factor is -2, so
    // 100 becomes -200. From -1 to -.5 the factor is 0.5, so 100 becomes 50. SCOPED_TRACE tells
    // the rows apart by their first option.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--from", "-.5", "--to", "1"},
          {"--from=-.5", "--to", "1"},
          {"--to", "-.5", "--from", "-1"},
          {"--to=-.5", "--from", "-1"}}) {
        SCOPED_TRACE(options.front());
        const ProcessResult result = Run(options, "{100}{200}x\n");
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ReadFile(dir / "out.sub"),
                  options.front().starts_with("--from") ? "{-200}{-400}x\r\n" : "{50}{100}x\r\n");
    }
}

// The two video options are listed both or neither, as the build's TEMPIRO_VIDEO_RATES says.
// Without them --to-video is an unknown option, a usage error with status 2 that writes nothing.
TEST_F(CliReportTest, HelpDescribesVerboseAndTheVideoOptionsWhenBuiltIn) {
    const ProcessResult result = RunCli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("  -v, --verbose"), std::string::npos) << result.out;
    const bool video = result.out.find("--from-video FILE") != std::string::npos;
    EXPECT_EQ(video, result.out.find("--to-video FILE") != std::string::npos);
    EXPECT_EQ(video, TEMPIRO_VIDEO_RATES != 0);
    if (!video) {
        const ProcessResult unknown = Run({"--to-video", dir / "film.mkv"}, "{100}{200}x\n");
        EXPECT_EQ(unknown.exitCode, 2);
        EXPECT_FALSE(Exists(dir / "out.sub"));
    }
}

}  // namespace
}  // namespace tempiro
