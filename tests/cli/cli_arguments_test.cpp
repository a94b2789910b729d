// The command line itself: strict values, the shapes of command line, the
// ways of writing it, --help and --version.

#include <gtest/gtest.h>
#include <unistd.h>  // chdir

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli_run.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

// Every usage error ends with this line after its own message, so each expected standard error
// below is a case's message followed by it.
constexpr const char* kTryHelp = "Try 'tempiro-cli --help' for more information.\n";
// The rate rule is the tail that follows the quoted value, starting with its closing quote;
// RateError puts the program name, option and value in front of it.
constexpr const char* kRateRule =
    "': a frame rate is a non-zero number such as 23.976 or a fraction such as 24000/1001\n";
// The range is that of a signed 32-bit integer; the OffsetBeyond32Bits and OffsetBelow32Bits rows
// probe one past each end.
constexpr const char* kOffsetRule =
    "': an offset is a whole number of frames from -2147483648 to 2147483647\n";

// One refused argument: the options go before the source and destination paths, and message is the
// whole first line the program must print.
struct RejectCase {
    const char* name;
    std::vector<std::string> options;
    std::string message;  // the first line on standard error
};

// RateError("--to", "-0") gives "tempiro-cli: invalid --to value '-0': a frame rate is ...",
// naming the option without its '=' even when the row writes --to=-0.
std::string RateError(const char* option, const char* value) {
    return std::string{"tempiro-cli: invalid "} + option + " value '" + value + kRateRule;
}

std::string OffsetError(const char* value) {
    return std::string{"tempiro-cli: invalid --offset value '"} + value + kOffsetRule;
}

// Unlike the rate and offset rules, the threads rule is complete here, newline included;
// ThreadsZero and ThreadsAbove64 test one step outside 1 to 64.
std::string ThreadsError(const char* value) {
    return std::string{"tempiro-cli: invalid --threads value '"} + value +
           "': a number of threads from 1 to 64\n";
}

// The tail of the message for a character set whose bytes change meaning after shift sequences;
// the ISO-2022-JP row adds the prefix and the newline.
constexpr const char* kShifts = "it has bytes that shift braces and digits into other characters";

// Values are given both as the next argument and after '='. A shortened flag refused for a value
// is named in full (--verb=1 names --verbose), while an ambiguous beginning is named as typed
// without its value (--o=5 names --o), an unknown long option keeps its value (--speed=2), and in
// grouped short flags only the unknown letter is named (-vq names -q).
const RejectCase kRejectCases[] = {
    {"ZeroRate", {"--from", "0"}, RateError("--from", "0")},
    {"NegativeZeroRate", {"--to=-0"}, RateError("--to", "-0")},
    {"Letters", {"--from", "abc"}, RateError("--from", "abc")},
    {"Infinity", {"--to", "inf"}, RateError("--to", "inf")},
    {"NotANumber", {"--from", "nan"}, RateError("--from", "nan")},
    {"TooLargeForADouble", {"--from", "1e400"}, RateError("--from", "1e400")},
    {"DecimalComma", {"--from", "29,97"}, RateError("--from", "29,97")},
    {"TrailingLetters", {"--to", "23.976fps"}, RateError("--to", "23.976fps")},
    {"LeadingSpace", {"--to", " 25"}, RateError("--to", " 25")},
    {"Empty", {"--from", ""}, RateError("--from", "")},
    {"ZeroDenominator", {"--from", "1/0"}, RateError("--from", "1/0")},
    {"ZeroNumerator", {"--to", "0/1001"}, RateError("--to", "0/1001")},
    {"FractionOverflows", {"--to", "1e300/1e-300"}, RateError("--to", "1e300/1e-300")},
    {"TwoSlashes", {"--from", "1/2/3"}, RateError("--from", "1/2/3")},
    {"HalfAFraction", {"--from", "30000/"}, RateError("--from", "30000/")},
    {"DoubleSign", {"--from", "+-25"}, RateError("--from", "+-25")},
    {"OffsetBeyond32Bits", {"--offset", "2147483648"}, OffsetError("2147483648")},
    {"OffsetBelow32Bits", {"--offset=-2147483649"}, OffsetError("-2147483649")},
    {"OffsetWithFraction", {"--offset", "1.5"}, OffsetError("1.5")},
    {"OffsetLetters", {"--offset", "ten"}, OffsetError("ten")},
    {"ThreadsZero", {"--threads", "0"}, ThreadsError("0")},
    {"ThreadsAbove64", {"--threads=65"}, ThreadsError("65")},
    {"ThreadsInWords", {"--threads", "four"}, ThreadsError("four")},
    {"UnknownEncoding",
     {"--encoding", "klingon"},
     "tempiro-cli: --encoding klingon: unknown character set\n"},
    {"WideEncoding",
     {"--encoding", "UTF-16"},
     "tempiro-cli: --encoding UTF-16: braces and digits are not single bytes in it\n"},
    {"EncodingWithOtherBytesForDigits",
     {"--encoding", "EBCDIC-US"},
     "tempiro-cli: --encoding EBCDIC-US: braces and digits are not their ASCII bytes in it\n"},
    {"EncodingThatShifts",
     {"--encoding", "ISO-2022-JP"},
     std::string{"tempiro-cli: --encoding ISO-2022-JP: "} + kShifts + "\n"},
    {"UnknownOption", {"--speed", "2"}, "tempiro-cli: --speed: unknown option\n"},
    {"UnknownOptionWithValue", {"--speed=2"}, "tempiro-cli: --speed=2: unknown option\n"},
    {"NamelessOption", {"--=2"}, "tempiro-cli: --=2: unknown option\n"},
    {"UnknownShortOption", {"-x"}, "tempiro-cli: -x: unknown option\n"},
    {"UnknownLetterAfterAFlag", {"-vq"}, "tempiro-cli: -q: unknown option\n"},
    {"AmbiguousBeginning",
     {"--ver"},
     "tempiro-cli: --ver: ambiguous option; it could be --version or --verbose\n"},
    {"AmbiguousBeginningWithValue",
     {"--o=5"},
     "tempiro-cli: --o: ambiguous option; it could be --offset or --output-dir\n"},
    {"ValueForAFlag", {"--round=yes"}, "tempiro-cli: --round: takes no value (got 'yes')\n"},
    {"ValueForAShortenedFlag", {"--verb=1"}, "tempiro-cli: --verbose: takes no value (got '1')\n"},
};

class CliRejectedArgument : public testing::TestWithParam<RejectCase> {
protected:
    TempDir dir;
};

// A valid source is written so that only the option can cause the refusal; the destination must
// still not exist afterwards, so the refusal comes before any output file is created.
TEST_P(CliRejectedArgument, IsAUsageErrorNamingOptionAndValue) {
    WriteFile(dir / "in.sub", "{100}{200}x\n");
    std::vector<std::string> args = GetParam().options;
    // The files are full paths and come after the options, so the child's working folder does not
    // matter.
    args.push_back(dir / "in.sub");
    args.push_back(dir / "out.sub");
    const ProcessResult result = RunCli(args);
    // Exit status 2 marks a usage error, apart from the 1 of a failure while running, as
    // UnwritableHelpAndVersionFail checks.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, GetParam().message + kTryHelp);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliRejectedArgument, testing::ValuesIn(kRejectCases), RowName{});

// Command lines of the wrong shape.
struct ShapeCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the first line on standard error, after the program's name
};

// File counts take the singular for one ("got 1 file"); a shortened option without a value is
// named in full with its placeholder; two sources with one base name are refused because both
// would land on the same file in the folder.
const ShapeCase kShapeCases[] = {
    {"NoFiles", {}, "expected SOURCE and DEST, got 0 files"},
    {"OnlySource", {"in.sub"}, "expected SOURCE and DEST, got 1 file"},
    {"ThreeFiles", {"in.sub", "a.sub", "b.sub"}, "expected SOURCE and DEST, got 3 files"},
    {"OptionWithoutValue", {"in.sub", "out.sub", "--to"}, "--to: needs a value (--to FPS)"},
    {"ShortenedOptionWithoutValue",
     {"in.sub", "out.sub", "--enc"},
     "--encoding: needs a value (--encoding NAME)"},
    {"StandardInputIntoFolder",
     {"--output-dir", ".", "-"},
     "standard input (-) cannot be a SOURCE with --output-dir"},
    {"OutputDirWithoutSources",
     {"--output-dir", "."},
     "expected at least one SOURCE with --output-dir"},
    {"TwoSourcesOfOneNameIntoFolder",
     {"--output-dir", "out", "a/x.sub", "b/x.sub"},
     "'a/x.sub' and 'b/x.sub' would both be written to 'out/x.sub'"},
};

class CliCommandLineShape : public testing::TestWithParam<ShapeCase> {
protected:
    TempDir dir;
};

// No source file is written: each command line is wrong by its shape alone, so the refusal must
// come before any file is opened.
TEST_P(CliCommandLineShape, IsAUsageError) {
    const ProcessResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    // Unlike RejectCase messages, these rows hold neither the program's name nor the newline; both
    // are added here, then the try-help line.
    EXPECT_EQ(result.err, "tempiro-cli: " + GetParam().message + "\n" + kTryHelp);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CliCommandLineShape, testing::ValuesIn(kShapeCases), RowName{});

// The ways of writing a command line that GNU tools accept, each converting
// the same file from 25 to 50 frames per second.
struct ReadingCase {
    const char* name;
    std::vector<std::string> args;  // run in the test's folder
    std::string output;
};

// {100}{200} at 25 frames per second becomes {200}{400} at 50, and every written line ends in CR
// LF whatever the source's line end.
constexpr const char* kDoubled = "{200}{400}x\r\n";

// In GivenTwiceTheLastCounts only the last --from (25) and last --to (50) count. --of and --ro
// stand for --offset and --round, and the offset is added after scaling: 200+2 and 400+2. A value
// starting with a dash is taken as the value, not as an option, and after -- the name -x.sub is a
// file.
const ReadingCase kReadingCases[] = {
    {"ValuesAfterEquals", {"--from=25", "--to=50", "in.sub", "out.sub"}, kDoubled},
    {"ValuesAsNextArguments", {"--from", "25", "--to", "50", "in.sub", "out.sub"}, kDoubled},
    {"OptionsAfterTheFiles", {"in.sub", "out.sub", "--from", "25", "--to", "50"}, kDoubled},
    {"OptionsBetweenTheFiles", {"--from", "25", "in.sub", "--to", "50", "out.sub"}, kDoubled},
    {"GivenTwiceTheLastCounts",
     {"--from", "30", "--to", "50", "--from", "25", "--to=24", "--to", "50", "in.sub", "out.sub"},
     kDoubled},
    {"ShortenedOptions",
     {"--of", "2", "--ro", "--from", "25", "--to", "50", "in.sub", "out.sub"},
     "{202}{402}x\r\n"},
    {"ShortenedOptionWithValueAfterEquals",
     {"--of=2", "--from", "25", "--to", "50", "in.sub", "out.sub"},
     "{202}{402}x\r\n"},
    {"ValueThatStartsWithADash",
     {"--offset", "-2", "--from", "25", "--to", "50", "in.sub", "out.sub"},
     "{198}{398}x\r\n"},
    {"NegativeRateAsNextArgument",
     {"--from", "-25", "--to", "50", "in.sub", "out.sub"},
     "{-200}{-400}x\r\n"},
    {"DoubleDashEndsTheOptions",
     {"--from", "25", "--to", "50", "--", "-x.sub", "out.sub"},
     kDoubled},
};

class CliReading : public testing::TestWithParam<ReadingCase> {
protected:
    TempDir dir;
};

// Both in.sub and -x.sub hold the same line, so the output is the same whichever one a row names;
// the source must stay unchanged.
TEST_P(CliReading, ConvertsAsAsked) {
    WriteFile(dir / "in.sub", "{100}{200}x\n");
    WriteFile(dir / "-x.sub", "{100}{200}x\n");
    Invocation call;
    call.args = GetParam().args;
    const std::string folder = dir.path();
    // The rows use relative names, so the child changes into the test's folder first; a failed
    // chdir ends it with 125, a status none of the program's 0, 1 or 2.
    call.inChild = [folder] {
        if (chdir(folder.c_str()) != 0) _exit(125);
    };
    const ProcessResult result = RunCli(call);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir / "out.sub"), GetParam().output);
    EXPECT_EQ(ReadFile(dir / "in.sub"), "{100}{200}x\n");
}

INSTANTIATE_TEST_SUITE_P(Table, CliReading, testing::ValuesIn(kReadingCases), RowName{});

// A shortened long option, a short one and flags written together do what the
// full option does, to the byte.
TEST(CliReading, OtherSpellingsMeanTheSameOption) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}x\n");
    // The first spelling in each group is the reference for the others. The --speed rows show that
    // help and version are answered despite a later unknown option.
    const std::vector<std::vector<std::string>> spellings[] = {
        {{"--verbose"}, {"--verb"}, {"-v"}},
        {{"--help"}, {"--he"}, {"-h"}, {"-vh"}, {"--verbose", "--help", "--speed"}},
        {{"--version"}, {"--vers"}, {"--version", "--speed"}},
    };
    for (const auto& group : spellings) {
        std::optional<ProcessResult> first;
        // Taken by value, so adding the files does not change the table.
        for (std::vector<std::string> args : group) {
            SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args.back() : ""));
            // Files are added so that --verbose alone has something to convert; with help and
            // version they must not change what is printed.
            args.insert(args.end(), {dir / "in.sub", dir / "out.sub"});
            const ProcessResult result = RunCli(args);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            // The reference run must print something, or equal empty outputs would prove nothing.
            if (!first) {
                first = result;
                EXPECT_NE(result.out + result.err, "");
                continue;
            }
            EXPECT_EQ(result.out, first->out);
            EXPECT_EQ(result.err, first->err);
        }
    }
}

TEST(CliInfo, VersionNamesTheProgramAndItsVersion) {
    TempDir dir;
    const ProcessResult result = RunCli({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // TEMPIRO_VERSION must expand to a string literal, as it is joined to its neighbours by
    // adjacent-literal concatenation.
    EXPECT_EQ(result.out, "tempiro-cli " TEMPIRO_VERSION "\n");
    EXPECT_EQ(result.err, "");
}

// Splits on '\n' without keeping it: "a\n\nb" gives "a", "" and "b", a last line without '\n' is
// still kept, and empty text gives no lines; a failed find's npos is cut down to text.size() by
// min.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The paragraph that --help gives `option` ("--from FPS"): its line
// ("  -v, --verbose  ..." or "      --from FPS  ...") and the lines indented
// under it, joined by spaces; empty when the option is not there.
std::string HelpParagraph(const std::string& help, const std::string& option) {
    const std::vector<std::string> lines = Lines(help);
    // Column 26 is where an option's description continues on the lines under it.
    const std::string indent(26, ' ');
    for (std::size_t at = 0; at < lines.size(); ++at) {
        const std::string& line = lines[at];
        // An option line starts with six spaces and "--", or with two spaces, a short option and
        // ", -" (as in "  -v, --verbose"); either way the long option begins at column 6.
        const bool optionLine = line.starts_with("      --") ||
                                (line.starts_with("  -") && line.compare(4, 3, ", -") == 0);
        // Requiring the whole rest or the option plus a space keeps "--round" from matching a
        // longer option that begins with it.
        if (!optionLine || !(line.substr(6) == option || line.substr(6).starts_with(option + " ")))
            continue;
        // The paragraph keeps the option and its first line's description; later lines lose their
        // indent and join with single spaces, up to the first line that is not indented, such as
        // the next option or a blank line.
        std::string paragraph = line.substr(6);
        while (++at < lines.size() && lines[at].starts_with(indent))
            paragraph += " " + lines[at].substr(indent.size());
        return paragraph;
    }
    return "";
}

TEST(CliInfo, HelpShowsBothUsagesAndDescribesEveryOption) {
    TempDir dir;
    const ProcessResult result = RunCli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("tempiro-cli [OPTIONS] SOURCE DEST"), std::string::npos);
    EXPECT_NE(result.out.find("tempiro-cli [OPTIONS] --output-dir DIR SOURCE..."),
              std::string::npos);
    for (const char* option : {"--from FPS", "--to FPS", "--offset FRAMES", "--encoding NAME",
                               "--round", "--fps-header", "--output-dir DIR", "--version"}) {
        SCOPED_TRACE(option);
        const std::string paragraph = HelpParagraph(result.out, option);
        // Each paragraph, option name included, must end as a sentence and run past 40 characters.
        EXPECT_TRUE(paragraph.ends_with(".") || paragraph.ends_with(").")) << paragraph;
        EXPECT_GT(paragraph.size(), 40u) << paragraph;
    }
}

// Help shaped as GNU tools shape it: shorter lines than a terminal's 80
// columns, every value named, every default said.
TEST(CliInfo, HelpFitsEightyColumnsAndSaysEachDefault) {
    const ProcessResult result = RunCli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    // The help must end with a newline; every line must be under 80 characters.
    ASSERT_TRUE(result.out.ends_with("\n"));
    for (const std::string& line : Lines(result.out)) EXPECT_LT(line.size(), 80u) << line;
    // Each phrase is looked for in the joined paragraph, so it still matches when the help breaks
    // it across two lines.
    const struct {
        const char* option;
        const char* says;
    } rows[] = {
        {"--from FPS", "(default 29.97)"},
        {"--to FPS", "(default 23.976)"},
        {"--offset FRAMES", "(default 0)"},
        {"--encoding NAME", "(default: the locale's)"},
        {"--threads N", "(default: one per processor core, at most 4)"},
        {"--round", "(default: cut the fraction off toward zero)"},
        {"--map A=B", "given twice"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_NE(HelpParagraph(result.out, row.option).find(row.says), std::string::npos);
    }
    // The help must not contain the type name UINT or a range written as "[1 - 64]".
    EXPECT_EQ(result.out.find("UINT"), std::string::npos);
    EXPECT_EQ(result.out.find("[1 - 64]"), std::string::npos);
}

// A help or version that cannot be written is a failure, as with any output.
TEST(CliInfo, UnwritableHelpAndVersionFail) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        Invocation call;
        call.args = {option};
        // /dev/full fails every write with ENOSPC, so printing help or version fails; the program
        // must exit 1 and print the system's message for that error.
        call.stdoutPath = "/dev/full";
        const ProcessResult result = RunCli(call);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "tempiro-cli: cannot write to standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace tempiro
