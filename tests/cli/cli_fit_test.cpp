// How a file fits the video of --to-video: the warning after a conversion,
// --check, and --from guess, on media files made for the test (a few frames
// at the end of a film's length) and subtitle files made at known rates.

#include <gtest/gtest.h>

#include <algorithm>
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

// Frames of a file made at 25 fps: 0:00:41.2 to 1:54:02.1, in a 1:55:03.0 video.
constexpr const char* kPal = "{1030}{1100}first\n{90000}{90050}middle\n{171000}{171053}last\n";

class CliFitTest : public testing::Test {
protected:
    // Fixture for every test here: the media files live in the static `media`, shared by all tests
    // of a suite, while each test object gets its own TempDir `dir` for the subtitle files it
    // writes and checks.
    static void SetUpTestSuite() {
        // Runs before the first test of a suite; the lengths and rates in the expected lines below
        // come from the files made here.
        media = new TempDir;
        const std::vector<std::vector<std::string>> files = {
            {"film.mkv", "matroska", "video", "24000", "1001", "12", "0", "6903"},
            {"pal.mp4", "mp4", "video", "25", "1", "12", "0", "6903"},
            {"stream.m4v", "m4v", "video", "25", "1"},      // no length stored
            {"damaged.mp4", "mp4", "video", "12800", "1"},  // a time base for a rate
        };
        // Each row is copied, so the table keeps its bare names: the first word becomes the full
        // path, and the maker's path is put in front, which makes args[1] the file path shown if
        // making it fails.
        for (std::vector<std::string> args : files) {
            args.front() = *media / args.front();
            args.insert(args.begin(), TEMPIRO_MAKE_MEDIA_PATH);
            const ProcessResult made = RunProcess(args);
            // A failing ASSERT returns from SetUpTestSuite at once, so the rows after it are not
            // made.
            ASSERT_EQ(made.exitCode, 0) << args[1] << ": " << made.err;
        }
    }
    // CliFitTest, CliFit and CliGuess are each their own suite, so the media files are made and
    // deleted once for each of them; setting `media` to nullptr leaves no freed pointer between
    // suites.
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    // tempiro-cli with `args`, the names of the media folder and of `dir`
    // put in front of the words that start with "media/" and "dir/".
    ProcessResult Run(std::vector<std::string> args, const std::string& stdinPath = "/dev/null") {
        // Only the prefix is replaced, so a bare "dir/" (as given to --output-dir) becomes the
        // folder's own path, while flags, "-" and other words pass unchanged.
        for (std::string& arg : args) {
            if (arg.starts_with("media/")) arg = *media / arg.substr(6);
            if (arg.starts_with("dir/")) arg = dir / arg.substr(4);
        }
        Invocation call;
        call.args = std::move(args);
        call.stdinPath = stdinPath;
        return RunCli(call);
    }

    // The folder holds exactly `names`.
    void ExpectOnly(std::vector<std::string> names) {
        // Both lists are sorted because directory_iterator gives no set order; any extra file,
        // such as an out.sub left by a refused or failed run, makes the lists differ.
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    // Made in SetUpTestSuite and freed in TearDownTestSuite.
    static TempDir* media;
    TempDir dir;
};

TempDir* CliFitTest::media = nullptr;

// One table for --check and for the warning after the same conversion: both
// apply the same three tests.
struct FitCase {
    const char* name;
    const char* subtitles;
    std::vector<std::string> options;  // the rates, the offset, the video
    // A line ending in ": fits" means the check must exit 0; any other line means exit 1.
    const char* check;                 // --check's line, after "in.sub: "
    // Empty when the conversion must leave standard error empty.
    const char* warning;               // after the conversion, after "tempiro-cli: warning: "
};

// Times in the expected lines are those of the converted frames at the video's rate, cut to whole
// frames and then to tenths: in FitsFilm, frame 1030 at 25 fps is 41.2 s, which is frame 987.8 at
// 24000/1001, cut to 987, which is 41.18 s, shown as 0:00:41.1. With no --from the source is read
// at 29.97 fps. In BeforeTheStart, --offset -25 moves frames 10, 20 and the open line's 20 to -15,
// -5 and -5, hence three frames and -0:00:00.6.
const FitCase kFitCases[] = {
    {"FitsFilm",
     kPal,
     {"--from", "25", "--to-video", "media/film.mkv"},
     "3 subtitles, 0:00:41.1 to 1:54:02.0 at 25 fps; FILM lasts 1:55:02.9 at 24000/1001 fps: fits",
     ""},
    {"FitsPalFromTheRateLine",
     "{1}{1}25\n{1030}{1100}a\n{171000}{171053}b\n",
     {"--fps-header", "--to-video", "media/pal.mp4"},
     "2 subtitles, 0:00:41.2 to 1:54:02.1 at 25 fps; PAL lasts 1:55:03.0 at 25 fps: fits",
     ""},
    {"ASecondRateLineIsNoSubtitle",
     "{1}{1}25\n{0}{0}25\n{1030}{1100}a\n{171000}{171053}b\n",
     {"--fps-header", "--to-video", "media/pal.mp4"},
     "2 subtitles, 0:00:41.2 to 1:54:02.1 at 25 fps; PAL lasts 1:55:03.0 at 25 fps: fits",
     ""},
    {"LateFromTheWrongRate",
     kPal,
     {"--from", "24", "--to-video", "media/film.mkv"},
     "3 subtitles, 0:00:42.8 to 1:58:47.2 at 24 fps; FILM lasts 1:55:02.9 at 24000/1001 fps: "
     "does not fit (ends 0:03:44.2 after the video)",
     "the last subtitle of 'SOURCE' ends at 1:58:47.2, 0:03:44.2 after 'FILM' ends; was 'SOURCE' "
     "made for another rate? (--from guess finds out)"},
    {"EarlyFromTheDefaultRate",
     "{1030}{1100}a\n{60000}{60060}b\n",
     {"--to-video", "media/pal.mp4"},
     "2 subtitles, 0:00:34.3 to 0:33:24.0 at 29.97 fps; PAL lasts 1:55:03.0 at 25 fps: does not "
     "fit (ends 1:21:39.0 before the video ends)",
     "the last subtitle of 'SOURCE' ends at 0:33:24.0, 1:21:39.0 before 'PAL' ends; was 'SOURCE' "
     "made for another rate? (--from guess finds out)"},
    {"BeforeTheStart",
     "{10}{20}a\n{20}{}b\n{30}{40}c\n{171000}{171053}d\n",
     {"--from", "25", "--to-video", "media/pal.mp4", "--offset", "-25"},
     "4 subtitles, -0:00:00.6 to 1:54:01.1 at 25 fps; PAL lasts 1:55:03.0 at 25 fps: does not fit "
     "(3 frames before the start)",
     "3 frames of 'SOURCE' fall before the start of 'PAL' (the first on line 1); check --offset"},
};

// Runs each FitCase through both tests below, on CliFitTest's media and folder.
class CliFit : public CliFitTest, public testing::WithParamInterface<FitCase> {
protected:
    // Swaps the placeholders FILM, PAL and SOURCE for the paths the run sees, so that the rows
    // hold no temporary folder names.
    std::string Named(std::string text) {
        for (const auto& [word, name] : {std::pair{"FILM", *media / "film.mkv"},
                                         {"PAL", *media / "pal.mp4"},
                                         {"SOURCE", dir / "in.sub"}}) {
            // Replaces every occurrence, not only the first: a warning names SOURCE twice.
            for (std::size_t at; (at = text.find(word)) != std::string::npos;)
                text.replace(at, std::string_view(word).size(), name);
        }
        return text;
    }
};

// --check must print its line on standard output, exit 0 only for a fit, keep standard error empty
// and write no file.
TEST_P(CliFit, CheckSaysWhereTheSubtitlesWouldLie) {
    WriteFile(dir / "in.sub", GetParam().subtitles);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"--check", "dir/in.sub"});
    const ProcessResult result = Run(args);
    const bool fits = std::string_view(GetParam().check).ends_with(": fits");
    EXPECT_EQ(result.exitCode, fits ? 0 : 1) << result.err;
    EXPECT_EQ(result.out, Named("SOURCE: " + std::string{GetParam().check} + "\n"));
    EXPECT_EQ(result.err, "");
    ExpectOnly({"in.sub"});
}

// The same rows as a conversion: it exits 0 and writes out.sub even when it warns.
TEST_P(CliFit, ConversionWarnsWhenTheResultDoesNotFit) {
    WriteFile(dir / "in.sub", GetParam().subtitles);
    std::vector<std::string> args = GetParam().options;
    args.insert(args.end(), {"dir/in.sub", "dir/out.sub"});
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string warning = GetParam().warning;
    EXPECT_EQ(result.err, warning.empty() ? "" : Named("tempiro-cli: warning: " + warning + "\n"));
    EXPECT_TRUE(Exists(dir / "out.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliFit, testing::ValuesIn(kFitCases), RowName{});

// --from guess on files made at each candidate rate: what it says, and that
// the file is then converted exactly as from the rate it names.
struct GuessCase {
    const char* name;
    const char* subtitles;
    // A file name in the media folder; the test puts "media/" in front of it.
    const char* video;
    const char* said;  // on standard error, after "tempiro-cli: "
    const char* from;  // the --from that gives the same file; nothing when it cannot tell
};

// Made at 30000/1001 and at 24000/1001 (ending at 1:40:00, before long
// credits: nearer the end, 25 would fit as well), at 20 with its rate line.
constexpr const char* kNtsc = "{1234}{1300}a\n{205000}{205061}b\n";
// kNtsc's last frame, 205061, is 1:54:02.2 at 30000/1001 and 1:53:55.3 at 30; kFilm's 143857 is
// 1:40:00.0 at 24000/1001 and 1:39:54.0 at 24.
constexpr const char* kFilm = "{1234}{1300}a\n{143800}{143857}b\n";

// Between 29.97 and 30, or 23.976 and 24, the guess takes the thousand-and-one rate against
// film.mkv (24000/1001) and the whole rate against pal.mp4 (25), unless a rate line names one, as
// in FilmWhoseRateLineSays24 on film.mkv. A rate line's own rate can also be the answer (20 in
// OnlyItsRateLineFits). NothingFits and FilmAndPalBothFit name no rate: either no listed rate or
// more than one puts the end near the video's.
const GuessCase kGuessCases[] = {
    {"Pal", kPal, "film.mkv",
     "'SOURCE' looks made for 25 fps (its last subtitle ends at 1:54:02.1 of a 1:55:02.9 video)",
     "25"},
    {"NtscForAThousandAndOneVideo", kNtsc, "film.mkv",
     "'SOURCE' looks made for 29.97 fps (29.97 or 30; took 29.97) (its last subtitle ends at "
     "1:54:02.2 of a 1:55:02.9 video)",
     "30000/1001"},
    {"NtscForAWholeRateVideo", kNtsc, "pal.mp4",
     "'SOURCE' looks made for 30 fps (29.97 or 30; took 30) (its last subtitle ends at 1:53:55.3 "
     "of a 1:55:03.0 video)",
     "30"},
    {"FilmForAThousandAndOneVideo", kFilm, "film.mkv",
     "'SOURCE' looks made for 23.976 fps (23.976 or 24; took 23.976) (its last subtitle ends at "
     "1:40:00.0 of a 1:55:02.9 video)",
     "24000/1001"},
    {"FilmForAWholeRateVideo", kFilm, "pal.mp4",
     "'SOURCE' looks made for 24 fps (23.976 or 24; took 24) (its last subtitle ends at 1:39:54.0 "
     "of a 1:55:03.0 video)",
     "24"},
    {"FilmWhoseRateLineSays24", "{1}{1}24\n{1234}{1300}a\n{143800}{143857}b\n", "film.mkv",
     "'SOURCE' looks made for 24 fps (23.976 or 24; took 24) (its last subtitle ends at 1:39:54.0 "
     "of a 1:55:02.9 video)",
     "24"},
    {"FilmWhoseRateLineSays23976", "{1}{1}23.976\n{1234}{1300}a\n{143800}{143857}b\n", "pal.mp4",
     "'SOURCE' looks made for 23.976 fps (23.976 or 24; took 23.976) (its last subtitle ends at "
     "1:40:00.0 of a 1:55:03.0 video)",
     "23.976"},
    {"OnlyItsRateLineFits", "{1}{1}20\n{1234}{1300}a\n{136800}{136842}b\n", "pal.mp4",
     "'SOURCE' looks made for 20 fps (its last subtitle ends at 1:54:02.1 of a 1:55:03.0 video)",
     "20"},
    {"NothingFits", "{1030}{1100}a\n{60000}{60050}b\n", "pal.mp4",
     "cannot tell the rate of 'SOURCE': its last subtitle would end at 0:41:44.5 (23.976), "
     "0:41:42.0 (24), 0:40:02.0 (25), 0:33:23.6 (29.97), 0:33:21.6 (30) of a 1:55:03.0 video "
     "(give --from)",
     nullptr},
    {"FilmAndPalBothFit", "{1234}{1300}a\n{161900}{162000}b\n", "pal.mp4",
     "cannot tell the rate of 'SOURCE': its last subtitle would end at 1:52:36.7 (23.976), "
     "1:52:30.0 (24), 1:48:00.0 (25), 1:30:05.4 (29.97), 1:30:00.0 (30) of a 1:55:03.0 video "
     "(give --from)",
     nullptr},
};

class CliGuess : public CliFitTest, public testing::WithParamInterface<GuessCase> {};

// The guess prints its verdict on standard error; when it names a rate, its output must match,
// byte for byte, a conversion given that rate as --from, and when it names none it exits 1 and
// writes nothing.
TEST_P(CliGuess, ConvertsFromTheRateItFinds) {
    const GuessCase& row = GetParam();
    const std::string video = "media/" + std::string{row.video};
    WriteFile(dir / "in.sub", row.subtitles);
    const ProcessResult guessed =
        Run({"--from", "guess", "--to-video", video, "dir/in.sub", "dir/out.sub"});
    std::string said = row.said;
    // Each said line holds SOURCE once, so only the first is replaced; 6 is the length of
    // "SOURCE".
    said.replace(said.find("SOURCE"), 6, dir / "in.sub");
    EXPECT_EQ(guessed.err, "tempiro-cli: " + said + "\n");
    if (row.from == nullptr) {
        EXPECT_EQ(guessed.exitCode, 1);
        ExpectOnly({"in.sub"});
        return;
    }
    EXPECT_EQ(guessed.exitCode, 0);
    const std::string result = ReadFile(dir / "out.sub");
    const ProcessResult given =
        Run({"--from", row.from, "--to-video", video, "dir/in.sub", "dir/given.sub"});
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_EQ(result, ReadFile(dir / "given.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliGuess, testing::ValuesIn(kGuessCases), RowName{});

// With --check, the guessed rate goes to standard error and the fit line to standard output, as if
// --from 25 had been given.
TEST_F(CliFitTest, CheckNamesTheGuessedRate) {
    WriteFile(dir / "in.sub", kPal);
    const ProcessResult result =
        Run({"--check", "--from", "guess", "--to-video", "media/pal.mp4", "dir/in.sub"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, (dir / "in.sub") + ": 3 subtitles, 0:00:41.2 to 1:54:02.1 at 25 fps; " +
                              (*media / "pal.mp4") + " lasts 1:55:03.0 at 25 fps: fits\n");
    EXPECT_TRUE(result.err.find("looks made for 25 fps") != std::string::npos) << result.err;
}

// A missing file is reported on standard error and the others are still checked in the order
// given; a file without frame lines reads "no subtitles". kNtsc read at 25 ends at frame 205061,
// 8202.4 s or 2:16:42.4, which is 0:21:39.4 past 1:55:03.0.
TEST_F(CliFitTest, CheckGoesThroughEveryFile) {
    WriteFile(dir / "fits.sub", kPal);
    WriteFile(dir / "late.sub", kNtsc);
    WriteFile(dir / "text.sub", "{1}{1}25\n{DEFAULT}{}no frames\nplain text\n");
    const ProcessResult result =
        Run({"--check", "--from", "25", "--to-video", "media/pal.mp4", "dir/fits.sub",
             "dir/missing.sub", "dir/text.sub", "dir/late.sub"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string video = *media / "pal.mp4";
    EXPECT_EQ(result.out,
              (dir / "fits.sub") + ": 3 subtitles, 0:00:41.2 to 1:54:02.1 at 25 fps; " + video +
                  " lasts 1:55:03.0 at 25 fps: fits\n" + (dir / "text.sub") + ": no subtitles\n" +
                  (dir / "late.sub") + ": 2 subtitles, 0:00:49.3 to 2:16:42.4 at 25 fps; " + video +
                  " lasts 1:55:03.0 at 25 fps: does not fit (ends 0:21:39.4 after the " +
                  "video)\n");
    EXPECT_EQ(result.err, "tempiro-cli: cannot open source '" + (dir / "missing.sub") +
                              "': No such file or directory\n");
    ExpectOnly({"fits.sub", "late.sub", "text.sub"});
}

// "-" reads the source from standard input, which the line names "standard input"; read at 24,
// kPal ends late, so the run exits 1.
TEST_F(CliFitTest, CheckReadsStandardInput) {
    WriteFile(dir / "in.sub", kPal);
    const ProcessResult result =
        Run({"--check", "--from", "24", "--to-video", "media/pal.mp4", "-"}, dir / "in.sub");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.starts_with("standard input: 3 subtitles,")) << result.out;
    EXPECT_TRUE(result.out.ends_with("does not fit (ends 0:03:44.2 after the video)\n"))
        << result.out;
}

// What --check and --from guess cannot be asked, said before anything is read.
TEST_F(CliFitTest, UsageErrorsSayWhy) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    };
    // Each row must fail with exit code 2, print nothing on standard output and write no file;
    // in.sub is fed as standard input so the "-" row has data to refuse.
    const Row rows[] = {
        {"GuessWithoutVideo",
         {"--from", "guess", "dir/in.sub", "dir/out.sub"},
         "--from guess needs --to-video"},
        {"GuessFromStandardInput",
         {"--from", "guess", "--to-video", "media/pal.mp4", "-", "dir/out.sub"},
         "--from guess cannot convert standard input"},
        {"CheckWithoutVideo",
         {"--check", "--from", "25", "dir/in.sub"},
         "--check needs --to-video"},
        {"CheckWithOutputDir",
         {"--check", "--to-video", "media/pal.mp4", "--output-dir", "dir/", "dir/in.sub"},
         "--check writes nothing"},
        {"CheckWithMap",
         {"--check", "--to-video", "media/pal.mp4", "--map", "1=1", "--map", "2=2", "dir/in.sub"},
         "--check and --map"},
        {"CheckWithoutSource",
         {"--check", "--to-video", "media/pal.mp4"},
         "expected at least one SOURCE"},
    };
    WriteFile(dir / "in.sub", kPal);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult result = Run(row.args, dir / "in.sub");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with(std::string{"tempiro-cli: "} + row.says)) << result.err;
        EXPECT_EQ(result.out, "");
        ExpectOnly({"in.sub"});
    }
}

// stream.m4v has a rate but no length: --check and --from guess both need the length, so each
// exits 1 without writing.
TEST_F(CliFitTest, VideoWithoutLength) {
    WriteFile(dir / "in.sub", kPal);
    const std::string video = *media / "stream.m4v";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", "--from", "25", "dir/in.sub"},
          {"--from", "guess", "dir/in.sub", "dir/out.sub"}}) {
        // Labels a failure with the row's first word, "--check" or "--from".
        SCOPED_TRACE(args.front());
        std::vector<std::string> call = args;
        call.insert(call.begin(), {"--to-video", "media/stream.m4v"});
        const ProcessResult result = Run(call);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tempiro-cli: cannot take the length of '" + video +
                                  "': it does not say how long it is\n");
        EXPECT_EQ(result.out, "");
        ExpectOnly({"in.sub"});
    }
    // A conversion needs only the rate; it says what it did not check.
    const ProcessResult converted =
        Run({"-v", "--from", "24", "--to-video", "media/stream.m4v", "dir/in.sub", "dir/out.sub"});
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_TRUE(converted.err.ends_with(": not checked against '" + video +
                                        "': it does not say how long it is\n"))
        << converted.err;
    EXPECT_EQ(converted.err.find("warning"), std::string::npos);
    EXPECT_TRUE(Exists(dir / "out.sub"));
}

// damaged.mp4 reports 12800 fps; the destination's video and the source's video are both refused
// with exit 1, before out.sub exists.
TEST_F(CliFitTest, ImplausibleRateIsRefused) {
    WriteFile(dir / "in.sub", kPal);
    const std::string video = *media / "damaged.mp4";
    for (const char* option : {"--to-video", "--from-video"}) {
        SCOPED_TRACE(option);
        const ProcessResult result = Run({option, video, "dir/in.sub", "dir/out.sub"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tempiro-cli: cannot take the frame rate of '" + video +
                                  "': 12800 fps is not a plausible frame rate\n");
        ExpectOnly({"in.sub"});
    }
}

// The warning reads the result again: from the destination when it is a
// file (whatever the source was), else from the source file; with neither
// there is nothing to read, and --verbose says so.
TEST_F(CliFitTest, WarningReadsWhatItCan) {
    // The rate line says 25 but --from 24 wins: at 24 fps the last frame, 171053, is 7127.2 s,
    // which is 1:58:47.2 and 0:03:44.2 past 1:55:03.0.
    WriteFile(dir / "in.sub", "{1}{1}25\n{1030}{1100}a\n{171000}{171053}b\n");
    const std::string late = "tempiro-cli: warning: the last subtitle of ";
    // Source from standard input, destination a file: the warning names the source as standard
    // input.
    const ProcessResult fromInput =
        Run({"--from", "24", "--to-video", "media/pal.mp4", "-", "dir/out.sub"}, dir / "in.sub");
    EXPECT_TRUE(fromInput.err.ends_with(
        late + "standard input ends at 1:58:47.2, 0:03:44.2 after '" + (*media / "pal.mp4") +
        "' ends; was standard input made for another rate? "
        "(--from guess finds out)\n"))
        << fromInput.err;
    const ProcessResult toOutput =
        Run({"--from", "24", "--to-video", "media/pal.mp4", "dir/in.sub", "-"});
    EXPECT_NE(toOutput.err.find(late + "'" + (dir / "in.sub") + "' ends at 1:58:47.2"),
              std::string::npos)
        << toOutput.err;
    // Neither side is a file: the run exits 0 with no warning, and only the verbose line says why
    // nothing was checked.
    const ProcessResult neither =
        Run({"-v", "--from", "24", "--to-video", "media/pal.mp4", "-", "-"}, dir / "in.sub");
    EXPECT_EQ(neither.exitCode, 0);
    EXPECT_EQ(neither.err.find("warning: the last"), std::string::npos) << neither.err;
    EXPECT_TRUE(neither.err.ends_with("standard input -> standard output: not checked against '" +
                                      (*media / "pal.mp4") + "': there is no file to read again\n"))
        << neither.err;
}

// Without a rate line, --offset -25 moves frames 10 and 20 of the second subtitle line to -15 and
// -5; the warning names that line whether or not --write-fps-header puts a rate line before it in
// the output.
TEST_F(CliFitTest, LineNumbersAreTheSourcesWithAnInsertedRateLine) {
    WriteFile(dir / "in.sub", "{1030}{1100}a\n{10}{20}b\n{171000}{171053}c\n");
    for (const bool insert : {false, true}) {
        SCOPED_TRACE(insert ? "with --write-fps-header" : "without");
        std::vector<std::string> args = {"--from",   "25",  "--to-video", "media/pal.mp4",
                                         "--offset", "-25", "dir/in.sub", "dir/out.sub"};
        if (insert) args.insert(args.begin(), "--write-fps-header");
        const ProcessResult result = Run(args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "tempiro-cli: warning: 2 frames of '" + (dir / "in.sub") +
                                  "' fall before the start of '" + (*media / "pal.mp4") +
                                  "' (the first on line 2); check --offset\n");
        // The output has \r\n line ends and starts with the rate line only when one was inserted.
        EXPECT_EQ(ReadFile(dir / "out.sub").starts_with("{1}{1}25\r\n"), insert);
    }
}

// A --map time is a frame at the video's rate; the rate line declares it.
// The fit is measured as after any conversion, but no rate is blamed.
TEST_F(CliFitTest, MapTimeTakesTheVideosRate) {
    // The map pairs 0 with 0 and 24 with 1.001 s, which is frame 24 at the video's 24000/1001, so
    // the frames stay and only the rate line changes; the last frame, 2400, is 2400 x 1001 / 24000
    // = 100.1 s, long before the video ends, so the warning points to --map.
    WriteFile(dir / "in.sub", "{1}{1}25\n{24}{2400}x\n");
    const ProcessResult result = Run({"--to-video", "media/film.mkv", "--map", "0=0", "--map",
                                      "24=0:00:01.001", "dir/in.sub", "dir/out.sub"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "out.sub"), "{1}{1}23.976\r\n{24}{2400}x\r\n");
    EXPECT_EQ(result.err, "tempiro-cli: warning: the last subtitle of '" + (dir / "in.sub") +
                              "' ends at 0:01:40.1, 1:53:22.8 before '" + (*media / "film.mkv") +
                              "' ends; check --map\n");
}

// --from-video would give a source rate, which --map does not take: a usage error with exit 2 and
// no file.
TEST_F(CliFitTest, MapCannotTakeARateFromAVideo) {
    WriteFile(dir / "in.sub", kPal);
    const ProcessResult result = Run({"--from-video", "media/pal.mp4", "--map", "1=1", "--map",
                                      "2=2", "dir/in.sub", "dir/out.sub"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.starts_with("tempiro-cli: --map and --from-video cannot both be given"))
        << result.err;
    ExpectOnly({"in.sub"});
}

}  // namespace
}  // namespace tempiro
