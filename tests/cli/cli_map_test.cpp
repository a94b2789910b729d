// --map, two-point sync: the frames it gives against the rates that mean the
// same line, times on the right side, what --verbose shows, and every
// command line it refuses.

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

// Frames on both sides of the pairs, below zero, open ends and halves.
constexpr const char* kFrames =
    "{1}{4}a\n{99}{101}b\n{100}{1100}c\n{1234}{}d\n{-7}{13}e\n{2147483647}{3}f\n";

// Each test gets its own folder.
class CliMapTest : public testing::Test {
protected:
    // Converts `input` with `options`; the run must succeed. Returns the result.
    ProcessResult Convert(std::vector<std::string> options, const std::string& input) {
        ProcessResult result = RunCliInFolder(dir, std::move(options), input);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // From here `out` holds out.sub's text rather than what the run printed.
        result.out = ReadFile(dir / "out.sub");
        return result;
    }

    TempDir dir;
};

// 100 -> 80 and 1100 -> 880 is the line of 25 -> 20 fps: every frame, cut or
// rounded, lands where the exact rates put it.
struct SameLineCase {
    const char* name;
    const char* input;
    std::vector<std::string> map;
    std::vector<std::string> rates;
};

// Each row's map is compared with the rates it stands for: 100->80 and 1100->880 give a scale of
// (880 - 80) / (1100 - 100) = 0.8 = 20/25 and a shift of 0, and ThroughFrameZero's -100->-80 and
// 0->0 give the same line. The rates side carries --round and --write-fps-header exactly when the
// map side does.
const SameLineCase kSameLineCases[] = {
    {"Cut", kFrames, {"--map", "100=80", "--map", "1100=880"}, {"--from", "25/1", "--to", "20/1"}},
    {"Rounded",
     kFrames,
     {"--round", "--map", "100=80", "--map", "1100=880"},
     {"--round", "--from", "25/1", "--to", "20/1"}},
    {"PairsInEitherOrder",
     kFrames,
     {"--map", "1100=880", "--map", "100=80"},
     {"--from", "25/1", "--to", "20/1"}},
    {"RateLineDeclaresTheGivenRate",
     "{1}{1}25\n{250}{500}x\n",
     {"--to", "20/1", "--map", "100=80", "--map", "1100=880"},
     {"--from", "25/1", "--to", "20/1"}},
    {"NewRateLine",
     "{250}{500}x\n",
     {"--write-fps-header", "--to", "20", "--map", "100=80", "--map", "1100=880"},
     {"--write-fps-header", "--from", "25/1", "--to", "20/1"}},
    {"ThroughFrameZero",
     kFrames,
     {"--map", "-100=-80", "--map", "0=0"},
     {"--from", "25/1", "--to", "20/1"}},
};

class CliMapSameLine : public CliMapTest, public testing::WithParamInterface<SameLineCase> {};

// Both runs write out.sub in the same folder; the second overwrites the first after its text is
// read.
TEST_P(CliMapSameLine, GivesTheBytesOfTheRates) {
    const std::string mapped = Convert(GetParam().map, GetParam().input).out;
    EXPECT_EQ(mapped, Convert(GetParam().rates, GetParam().input).out);
}

INSTANTIATE_TEST_SUITE_P(Table, CliMapSameLine, testing::ValuesIn(kSameLineCases), RowName{});

// With no --to, the source's rate line is copied as it stands, words after the rate included,
// while 250 and 500 become 200 and 400.
TEST_F(CliMapTest, RateLineStaysWithoutADestinationRate) {
    const ProcessResult result =
        Convert({"--map", "100=80", "--map", "1100=880"}, "{1}{1}25 PAL\n{250}{500}x\n");
    EXPECT_EQ(result.out, "{1}{1}25 PAL\r\n{200}{400}x\r\n");
    EXPECT_EQ(result.err, "");  // the rate line is not "another rate" than a map's
}

TEST_F(CliMapTest, TimeBecomesAFrameAtTheDestinationRate) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* output;
    };
    // 00:04 at 25 fps is frame 100, so 100=00:04 maps a frame to itself; in the rounded row,
    // 1500->1501 scales 2400 to 2401.6, rounded to 2402, while 24 stays 24.
    const Row rows[] = {
        // 0:00:01.001 is frame 24 at 24000/1001 exactly: frames stay.
        {"ExactAtAFraction",
         {"--to", "24000/1001", "--map", "0=0", "--map", "24=0:00:01.001"},
         "{24}{2400}x\r\n"},
        {"MinutesAndSeconds",
         {"--to", "25", "--map", "0=0", "--map", "100=00:04"},
         "{24}{2400}x\r\n"},
        // 1:00.03 at 25 is frame 1500.75: cut to 1500, rounded to 1501.
        {"Cut", {"--to", "25", "--map", "0=0", "--map", "1500=1:00.03"}, "{24}{2400}x\r\n"},
        {"Rounded",
         {"--round", "--to", "25", "--map", "0=0", "--map", "1500=1:00.03"},
         "{24}{2402}x\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Convert(row.options, "{24}{2400}x\n").out, row.output);
    }
}

TEST_F(CliMapTest, VerboseShowsTheMapAsScaleAndShift) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* shown;
    };
    // Scale is the output gap over the input gap, and shift is the output at input frame 0: 0->10,
    // 3->11 gives 1/3 and +10; 100->0, 200->300 gives 3 and 0 - 3 x 100 = -300; 1->0, 3->1 gives
    // 0.5 and -0.5.
    const Row rows[] = {
        {"PalToTwenty",
         {"--map", "100=80", "--map", "1100=880"},
         "map 100->80, 1100->880 (x0.8, +0)"},
        {"ThirdAndShift", {"--map", "0=10", "--map", "3=11"}, "map 0->10, 3->11 (x0.333333, +10)"},
        {"ShiftBack", {"--map", "100=0", "--map", "200=300"}, "map 100->0, 200->300 (x3, -300)"},
        {"HalfFrameShift", {"--map", "1=0", "--map", "3=1"}, "map 1->0, 3->1 (x0.5, -0.5)"},
        {"TimeAsItsFrame",
         {"--to", "24000/1001", "--map", "0=0", "--map", "24=0:00:01.001"},
         "map 0->0, 24->24 (x1, +0)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> options = row.options;
        options.push_back("-v");
        // The one input line counts as retimed even under x1, +0.
        const ProcessResult result = Convert(options, "{100}{200}x\n");
        EXPECT_EQ(result.err, (dir / "in.sub") + " -> " + (dir / "out.sub") +
                                  ": 1 line, 1 retimed, " + row.shown + "\n");
    }
}

// Every command line --map refuses is a usage error that writes nothing.
TEST_F(CliMapTest, RefusalsWriteNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* says;
    };
    // SixtySeconds and FourDecimals refuse a seconds field of 60 and more than three decimals;
    // TimeWithoutARate refuses a time when no --to gives a rate to turn it into a frame.
    const Row rows[] = {
        {"OnePair", {"--map", "100=80"}, "--map takes two pairs"},
        {"ThreePairs", {"--map", "1=1", "--map", "2=2", "--map", "3=3"}, "--map takes two pairs"},
        {"SameSourceFrame", {"--map", "100=80", "--map", "100=90"}, "the two --map pairs start"},
        {"StandsStill", {"--map", "100=80", "--map", "200=80"}, "--map 100->80, 200->80 does not"},
        {"RunsBackwards",
         {"--map", "100=80", "--map", "200=10"},
         "--map 100->80, 200->10 does not"},
        {"NoEquals", {"--map", "100", "--map", "200=10"}, "invalid --map value '100'"},
        {"NotAFrame", {"--map", "a=1", "--map", "2=2"}, "invalid --map value 'a=1'"},
        {"FractionOfAFrame", {"--map", "1=1.5", "--map", "2=2"}, "invalid --map value '1=1.5'"},
        {"SixtySeconds",
         {"--to", "25", "--map", "0=0", "--map", "1=0:00:60"},
         "invalid --map value '1=0:00:60'"},
        {"FourDecimals",
         {"--to", "25", "--map", "0=0", "--map", "1=0:00:01.0001"},
         "invalid --map value"},
        {"TimeWithoutARate",
         {"--map", "0=0", "--map", "1=0:00:01"},
         "--map 1=0:00:01 lands on a time"},
        {"WithFrom", {"--from", "25", "--map", "1=1", "--map", "2=2"}, "--map and --from cannot"},
        {"WithOffset", {"--offset", "0", "--map", "1=1", "--map", "2=2"}, "--map and --offset"},
        {"WithFpsHeader",
         {"--fps-header", "--map", "1=1", "--map", "2=2"},
         "--map and --fps-header"},
    };
    WriteFile(dir / "in.sub", kFrames);
    // FileState compares in.sub before and after each run, so a refusal must neither create
    // out.sub nor touch the source.
    const FileState before = FileState::Of(dir / "in.sub");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {dir / "in.sub", dir / "out.sub"});
        const ProcessResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with(std::string{"tempiro-cli: "} + row.says)) << result.err;
        // The --help hint, together with exit 2, marks each refusal as a usage error.
        EXPECT_TRUE(result.err.ends_with("Try 'tempiro-cli --help' for more information.\n"));
        EXPECT_FALSE(Exists(dir / "out.sub"));
        EXPECT_EQ(FileState::Of(dir / "in.sub"), before);
    }
}

}  // namespace
}  // namespace tempiro
