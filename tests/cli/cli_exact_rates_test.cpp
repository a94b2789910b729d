// Fraction rates are scaled exactly: each frame is v * to / from in
// integers, cut toward zero or rounded half away from zero. Checked through
// the built program against the same rational computed here on its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_run.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;

class CliExactRatesTest : public testing::Test {
protected:
    std::string Convert(std::vector<std::string> options, const std::string& input) {
        WriteFile(dir / "in.sub", input);
        options.insert(options.end(), {dir / "in.sub", dir / "out.sub"});
        const ProcessResult result = RunCli(options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return ReadFile(dir / "out.sub");
    }

    TempDir dir;
};

TEST_F(CliExactRatesTest, FractionsGiveTheWholeNumberTheRatioMeans) {
    struct Case {
        std::vector<std::string> options;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {{"--from", "24000/1001", "--to", "30000/1001"}, "{12}{20}", "{15}{25}\r\n"},
        {{"--from", "24000/1001", "--to", "25"}, "{2880}{5760}", "{3003}{6006}\r\n"},
        {{"--from", "25", "--to", "30000/1001"}, "{7007}{0}", "{8400}{0}\r\n"},
        {{"--from", "24000/1001", "--to", "24"}, "{1000}{2000}", "{1001}{2002}\r\n"},
        // Two decimals keep the double path, byte for byte.
        {{"--from", "23.976", "--to", "25"}, "{2880}{5760}", "{3003}{6006}\r\n"},
        {{"--from", "29.97", "--to", "23.976"}, "{145}{290}", "{115}{231}\r\n"},
        // A decimal beside a fraction is taken at its exact value.
        {{"--from", "29.97", "--to", "24000/1001"}, "{145}{290}", "{116}{232}\r\n"},
        // Negative frames are cut toward zero, or rounded away from it.
        {{"--from", "24000/1001", "--to", "25"}, "{-68}{-1}", "{-70}{-1}\r\n"},
        {{"--from", "24000/1001", "--to", "25", "--round"}, "{-68}{-1}", "{-71}{-1}\r\n"},
        // Clamped to 32 bits, then the offset wraps around.
        {{"--from", "1/1000", "--to", "1000/1"}, "{3000}{-3000}", "{2147483647}{-2147483648}\r\n"},
        {{"--from", "1/1000", "--to", "1000/1", "--offset", "1"},
         "{3000}{0}",
         "{-2147483648}{1}\r\n"},
        // The rate line's rate, taken with --fps-header, is exact too.
        {{"--fps-header", "--to", "30000/1001"},
         "{1}{1}25\n{7007}{0}",
         "{1}{1}29.97\r\n{8400}{0}\r\n"},
        // A rate line declares the destination rate exactly rounded.
        {{"--from", "25", "--to", "24000/1001"},
         "{1}{1}25\n{25}{50}",
         "{1}{1}23.976\r\n{23}{47}\r\n"},
    };
    for (const auto& row : cases) {
        std::string name;
        for (const std::string& option : row.options) name += option + " ";
        SCOPED_TRACE(name + row.input);
        EXPECT_EQ(Convert(row.options, row.input), row.output);
    }
}

__extension__ typedef __int128 Wide;

// v * num / den cut toward zero, or rounded half away from zero: the rational
// itself, with nothing of the program's code.
std::int64_t Expected(std::int64_t v, Wide num, Wide den, bool round) {
    const Wide n = Wide{v} * num;
    if (!round) return static_cast<std::int64_t>(n / den);
    const Wide twice = 2 * n + (n < 0 ? -den : den);
    return static_cast<std::int64_t>(twice / (2 * den));
}

// Every frame from 0 to 200,000 for the rate pairs of film, PAL and NTSC.
TEST_F(CliExactRatesTest, EveryFrameOfTheCommonPairsIsTheExactRational) {
    struct Pair {
        const char* from;
        const char* to;
        Wide num;  // to / from as one fraction
        Wide den;
    };
    const Pair pairs[] = {
        {"24000/1001", "30000/1001", 30000, 24000},
        {"24000/1001", "25", 25 * 1001, 24000},
        {"25", "30000/1001", 30000, 25 * 1001},
        {"30000/1001", "24000/1001", 24000, 30000},
    };
    constexpr std::int64_t kLast = 200000;
    std::string input;
    for (std::int64_t v = 0; v <= kLast; v += 2)
        input += "{" + std::to_string(v) + "}{" + std::to_string(v + 1) + "}\n";
    for (const Pair& pair : pairs) {
        for (const bool round : {false, true}) {
            SCOPED_TRACE(std::string(pair.from) + " -> " + pair.to + (round ? " rounded" : ""));
            std::vector<std::string> options = {"--from", pair.from, "--to", pair.to};
            if (round) options.push_back("--round");
            std::string expected;
            for (std::int64_t v = 0; v <= kLast; v += 2) {
                expected += "{" + std::to_string(Expected(v, pair.num, pair.den, round)) + "}{" +
                            std::to_string(Expected(v + 1, pair.num, pair.den, round)) + "}\r\n";
            }
            EXPECT_TRUE(Convert(options, input) == expected);
        }
    }
}

}  // namespace
}  // namespace tempiro
