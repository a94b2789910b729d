// The command line itself: strict values, the shapes of command line, --help
// and --version.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

constexpr const char* kTryHelp = "Try 'tempiro-cli --help' for more information.\n";
constexpr const char* kRateRule =
    "': a frame rate is a non-zero number such as 23.976 or a fraction such as 24000/1001\n";
constexpr const char* kOffsetRule =
    "': an offset is a whole number of frames from -2147483648 to 2147483647\n";

struct RejectCase {
    const char* name;
    std::vector<std::string> options;
    std::string message;  // the first line on standard error
};

std::string RateError(const char* option, const char* value) {
    return std::string{"tempiro-cli: invalid "} + option + " value '" + value + kRateRule;
}

std::string OffsetError(const char* value) {
    return std::string{"tempiro-cli: invalid --offset value '"} + value + kOffsetRule;
}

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
    {"UnknownEncoding",
     {"--encoding", "klingon"},
     "tempiro-cli: invalid --encoding value 'klingon': unknown character set\n"},
};

class CliRejectedArgument : public testing::TestWithParam<RejectCase> {
protected:
    TempDir dir;
};

TEST_P(CliRejectedArgument, IsAUsageErrorNamingOptionAndValue) {
    WriteFile(dir / "in.sub", "{100}{200}x\n");
    std::vector<std::string> args = GetParam().options;
    args.push_back(dir / "in.sub");
    args.push_back(dir / "out.sub");
    const ProcessResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, GetParam().message + kTryHelp);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliRejectedArgument, testing::ValuesIn(kRejectCases), RowName{});

// Command lines of the wrong shape; their first line is CLI11's or ours, the
// exit code and the pointer to --help are the same for all.
struct ShapeCase {
    const char* name;
    std::vector<std::string> args;
};

const ShapeCase kShapeCases[] = {
    {"NoFiles", {}},
    {"OnlySource", {"in.sub"}},
    {"ThreeFiles", {"in.sub", "a.sub", "b.sub"}},
    {"UnknownOption", {"--speed", "2", "in.sub", "out.sub"}},
    {"OptionWithoutValue", {"in.sub", "out.sub", "--to"}},
    {"RateGivenTwice", {"--to", "25", "--to", "24", "in.sub", "out.sub"}},
    {"StandardInputIntoFolder", {"--output-dir", ".", "-"}},
    {"OutputDirWithoutSources", {"--output-dir", "."}},
    {"TwoSourcesOfOneNameIntoFolder", {"--output-dir", "out", "a/x.sub", "b/x.sub"}},
};

class CliCommandLineShape : public testing::TestWithParam<ShapeCase> {
protected:
    TempDir dir;
};

TEST_P(CliCommandLineShape, IsAUsageError) {
    const ProcessResult result = RunCli(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.starts_with("tempiro-cli: ")) << result.err;
    EXPECT_TRUE(result.err.ends_with(kTryHelp)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CliCommandLineShape, testing::ValuesIn(kShapeCases), RowName{});

TEST(CliInfo, VersionNamesTheProgramAndItsVersion) {
    TempDir dir;
    const ProcessResult result = RunCli({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "tempiro-cli " TEMPIRO_VERSION "\n");
    EXPECT_EQ(result.err, "");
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
        const std::size_t at = result.out.find(std::string{"  "} + option);
        ASSERT_NE(at, std::string::npos);
        const std::size_t lineEnd = result.out.find('\n', at);
        const std::string line = result.out.substr(at, lineEnd - at);
        EXPECT_TRUE(line.ends_with(".") || line.ends_with(").")) << line;
        EXPECT_GT(line.size(), 40u) << line;
    }
}

}  // namespace
}  // namespace tempiro
