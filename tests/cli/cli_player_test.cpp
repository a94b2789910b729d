// Converted files as a player reads them: ffprobe's MicroDVD reader takes the
// rate from the file's rate line (23.976 when there is none), and every
// subtitle must come up when it did in the source at the source's own rate,
// within one frame of the destination. Skipped when ffprobe is not on PATH.

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>  // locale-independent numbers
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli_run.h"
#include "convert_file.h"
#include "recording_host.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

// The program `name` as the shell would find it on PATH, empty when it is not.
std::string FindOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

struct Shown {
    double start = 0;  // seconds
    double end = 0;
};

// What ffprobe made of a MicroDVD file: each subtitle's times and the time
// base it read the frames in, for failure messages.
struct PlayerView {
    std::vector<Shown> subtitles;
    std::string timeBase;
};

std::optional<double> Number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lines come as "packet,PTS_TIME,DURATION_TIME" and "stream,TIME_BASE".
PlayerView Parse(const std::string& csv) {
    PlayerView view;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("stream,")) view.timeBase = line.substr(7);
        if (!line.starts_with("packet,")) continue;
        const std::string_view fields = std::string_view(line).substr(7);
        const std::size_t comma = fields.find(',');
        const auto start = Number(fields.substr(0, comma));
        const auto length = Number(fields.substr(comma + 1));
        EXPECT_TRUE(comma != fields.npos && start && length) << "ffprobe said: " << line;
        if (start && length) view.subtitles.push_back({*start, *start + *length});
    }
    return view;
}

PlayerView Play(const std::string& ffprobe, const std::string& file) {
    const ProcessResult probe =
        RunProcess({ffprobe, "-v", "error", "-f", "microdvd", "-show_entries",
                    "packet=pts_time,duration_time:stream=time_base", "-of", "csv", file});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    return Parse(probe.out);
}

// Subtitles from the start of a film to past two hours at 29.97 fps.
struct Frames {
    int start;
    int end;
};
constexpr Frames kSubtitles[] = {{2, 50},        {100, 160},      {1001, 1100},
                                 {12345, 12400}, {99999, 100050}, {215784, 215850}};

std::string SubtitleLines() {
    std::string lines;
    for (std::size_t i = 0; i < std::size(kSubtitles); ++i)
        lines += "{" + std::to_string(kSubtitles[i].start) + "}{" +
                 std::to_string(kSubtitles[i].end) + "}line " + std::to_string(i + 1) + "\n";
    return lines;
}

// Which front end converts: the dialog's "Do It !" with its preset rates,
// which is ConvertFile with the default RetimeParams, or tempiro-cli.
enum class Through { Dialog, Cli };

struct PlayerCase {
    const char* name;
    Through through;
    const char* cliOptions;  // split at blanks, before the two paths
    const char* head;        // the lines above the subtitles
    double sourceFps;        // what the source really plays at
    double destFps;          // what the destination must play at
};

const PlayerCase kPlayerCases[] = {
    {"DialogFrom29970", Through::Dialog, "", "{1}{1}29.970\n", 29.97, 23.976},
    {"CliFrom29970", Through::Cli, "--from 29.97 --to 23.976", "{1}{1}29.970\n", 29.97, 23.976},
    {"CommaRateLine", Through::Cli, "--fps-header --to 23.976", "{1}{1}25,000\n", 25, 23.976},
    {"RateLineWithTextAfterIt", Through::Cli, "--fps-header --to 29.97",
     "{1}{1}25.000 movie info: XVID\n", 25, 29.97},
    {"RateLineAfterByteOrderMarkAndEmptyLines", Through::Cli, "--fps-header --to 25",
     "\xEF\xBB\xBF\n\r\n{1}{1}23.976\n", 23.976, 25},
    // The player would assume 23.976 without the new line: right by chance
    // for the first row, wrong for the second.
    {"WrittenRateLineTo23976", Through::Cli, "--write-fps-header --from 25 --to 23.976", "", 25,
     23.976},
    {"WrittenRateLineTo25", Through::Cli, "--write-fps-header --from 23.976 --to 25", "", 23.976,
     25},
    // ffmpeg takes the last rate line among the first three lines: each
    // must declare the destination rate.
    {"TwoRateLines", Through::Cli, "--from 29.97 --to 23.976", "{0}{0}29.970\n{1}{1}25\n", 29.97,
     23.976},
    {"FractionFromWithRateLine", Through::Cli, "--from 24000/1001 --to 25", "{1}{1}23.976\n",
     24000.0 / 1001, 25},
};

class CliPlayerTest : public testing::TestWithParam<PlayerCase> {
protected:
    void SetUp() override {
        ffprobe = FindOnPath("ffprobe");
        if (ffprobe.empty()) GTEST_SKIP() << "ffprobe is not on PATH (scripts/install-deps)";
    }

    void Convert(const PlayerCase& row, const std::string& source, const std::string& dest) {
        if (row.through == Through::Dialog) {
            RecordingHost host;
            EXPECT_EQ(ConvertFile(source, dest, RetimeParams{}, host).status,
                      ConvertStatus::Converted);
            return;
        }
        std::vector<std::string> args;
        std::istringstream options(row.cliOptions);
        for (std::string option; options >> option;) args.push_back(option);
        args.insert(args.end(), {source, dest});
        const ProcessResult run = RunCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }

    std::string ffprobe;
    TempDir dir;
};

TEST_P(CliPlayerTest, EverySubtitleShowsWhenItDidInTheSource) {
    const PlayerCase& row = GetParam();
    WriteFile(dir / "in.sub", row.head + SubtitleLines());
    Convert(row, dir / "in.sub", dir / "out.sub");

    const PlayerView player = Play(ffprobe, dir / "out.sub");
    ASSERT_EQ(player.subtitles.size(), std::size(kSubtitles))
        << "the rate line must not show as a subtitle:\n"
        << ReadFile(dir / "out.sub");
    const std::string written = ReadFile(dir / "out.sub");
    SCOPED_TRACE("read in time base " + player.timeBase + " from a file beginning\n" +
                 written.substr(0, written.find("line 1")));
    const double frame = 1 / row.destFps;
    for (std::size_t i = 0; i < std::size(kSubtitles); ++i) {
        SCOPED_TRACE("subtitle " + std::to_string(i + 1));
        // ffprobe prints microseconds.
        EXPECT_NEAR(player.subtitles[i].start, kSubtitles[i].start / row.sourceFps, frame + 1e-6);
        EXPECT_NEAR(player.subtitles[i].end, kSubtitles[i].end / row.sourceFps, frame + 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CliPlayerTest, testing::ValuesIn(kPlayerCases), RowName{});

}  // namespace
}  // namespace tempiro
