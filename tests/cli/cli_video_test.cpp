// --from-video and --to-video on media files made for the test by make_media:
// the exact fraction each container stores, the frames it gives, and every
// way a file can fail to give a rate.

#include <gtest/gtest.h>
#include <sched.h>  // unshare
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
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

// Frames at which the exact rates and their short decimals cut differently:
// 1639 at 24000/1001 -> 25 is frame 1708, at 23.976 -> 25 frame 1709.
constexpr const char* kSubtitles = "{1639}{1001}x\n{100}{200}y\n";

class CliVideoTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        media = new TempDir;
        // Twelve frames at the end of 70 s: the subtitles below, which end
        // at 65.56 s at 25 fps, fit each video after the conversion.
        const std::vector<std::vector<std::string>> files = {
            {"film.mkv", "matroska", "video", "24000", "1001", "12", "0", "70"},
            {"film.mp4", "mp4", "video", "24000", "1001", "12", "0", "70"},
            {"pal.mkv", "matroska", "video", "25", "1", "12", "0", "70"},
            {"pal.mp4", "mp4", "video", "25", "1", "12", "0", "70"},
            {"ntsc.mkv", "matroska", "video", "30000", "1001", "12", "0", "70"},
            {"ntsc.mp4", "mp4", "video", "30000", "1001", "12", "0", "70"},
            {"still.mp4", "mp4", "still"},
            {"music.mka", "matroska", "audio"},
        };
        for (std::vector<std::string> args : files) {
            args.front() = *media / args.front();
            args.insert(args.begin(), TEMPIRO_MAKE_MEDIA_PATH);
            const ProcessResult made = RunProcess(args);
            ASSERT_EQ(made.exitCode, 0) << args[1] << ": " << made.err;
        }
        WriteFile(*media / "notes.mkv", "these are not the frames you are looking for\n");
        std::filesystem::create_directory(*media / "folder.mkv");
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    // Converts kSubtitles (or `input`) with `options`; the run must succeed.
    ProcessResult Convert(std::vector<std::string> options, const std::string& input = kSubtitles) {
        ProcessResult result = RunCliInFolder(dir, std::move(options), input);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        result.out = ReadFile(dir / "out.sub");
        return result;
    }

    static TempDir* media;
    TempDir dir;
};

TempDir* CliVideoTest::media = nullptr;

struct RateCase {
    const char* name;
    const char* file;
    const char* fraction;  // as --from takes it and --verbose shows it
};

const RateCase kRateCases[] = {
    {"FilmMatroska", "film.mkv", "24000/1001"}, {"FilmMp4", "film.mp4", "24000/1001"},
    {"PalMatroska", "pal.mkv", "25"},           {"PalMp4", "pal.mp4", "25"},
    {"NtscMatroska", "ntsc.mkv", "30000/1001"}, {"NtscMp4", "ntsc.mp4", "30000/1001"},
};

class CliVideoRate : public CliVideoTest, public testing::WithParamInterface<RateCase> {};

TEST_P(CliVideoRate, FromVideoIsTheExactFraction) {
    const std::string video = *media / GetParam().file;
    const ProcessResult fromVideo = Convert({"-v", "--from-video", video, "--to", "25"});
    EXPECT_EQ(fromVideo.err, (dir / "in.sub") + " -> " + (dir / "out.sub") +
                                 ": 2 lines, 2 retimed, " + GetParam().fraction +
                                 " -> 25 fps, offset 0\n");
    const ProcessResult typed = Convert({"--from", GetParam().fraction, "--to", "25"});
    EXPECT_EQ(fromVideo.out, typed.out);
}

TEST_P(CliVideoRate, ToVideoWithTheHeaderFitsTheSubtitlesToTheVideo) {
    const std::string video = *media / GetParam().file;
    const std::string input = "{1}{1}25.000 made for PAL\n{1639}{1001}x\n";
    const ProcessResult toVideo = Convert({"-v", "--fps-header", "--to-video", video}, input);
    EXPECT_EQ(toVideo.err, (dir / "in.sub") + " -> " + (dir / "out.sub") +
                               ": 2 lines, 2 retimed, 25 (line 1) -> " + GetParam().fraction +
                               " fps, offset 0\n");
    const ProcessResult typed = Convert({"--fps-header", "--to", GetParam().fraction}, input);
    EXPECT_EQ(toVideo.out, typed.out);
}

INSTANTIATE_TEST_SUITE_P(Table, CliVideoRate, testing::ValuesIn(kRateCases), RowName{});

TEST_F(CliVideoTest, ExactFractionIsNotItsShortDecimal) {
    const std::string exact = Convert({"--from-video", *media / "film.mkv", "--to", "25"}).out;
    EXPECT_EQ(exact, "{1708}{1043}x\r\n{104}{208}y\r\n");
    EXPECT_NE(exact, Convert({"--from", "23.976", "--to", "25"}).out);
}

TEST_F(CliVideoTest, ToVideoRewritesTheHeaderAndKeepsItsText) {
    const ProcessResult result = Convert({"--fps-header", "--to-video", *media / "film.mp4"},
                                         "{1}{1}25.000 made for PAL\n{1639}{1001}x\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "{1}{1}23.976 made for PAL\r\n{1571}{960}x\r\n");
}

TEST_F(CliVideoTest, BothRatesFromVideosAndTheOffset) {
    const ProcessResult result = Convert({"-v", "--from-video", *media / "pal.mp4", "--to-video",
                                          *media / "film.mkv", "--offset", "3"});
    EXPECT_EQ(result.err, (dir / "in.sub") + " -> " + (dir / "out.sub") +
                              ": 2 lines, 2 retimed, 25 -> 24000/1001 fps, offset 3\n");
    EXPECT_EQ(result.out, Convert({"--from", "25", "--to", "24000/1001", "--offset", "3"}).out);
}

// Every way a media file can fail to give a rate is an error naming the
// file and the reason; nothing is converted and nothing is touched.
struct FailureCase {
    const char* name;
    const char* option;
    const char* file;
    const char* reason;
};

const FailureCase kFailureCases[] = {
    {"Missing", "--from-video", "missing.mkv", "No such file or directory"},
    {"Folder", "--to-video", "folder.mkv", "Is a directory"},
    {"TextFileNamedMkv", "--from-video", "notes.mkv", "Invalid data found when processing input"},
    {"AudioOnly", "--to-video", "music.mka", "it has no video stream"},
    {"SingleFrameWithoutRate", "--from-video", "still.mp4", "its video stream has no frame rate"},
};

class CliVideoFailure : public CliVideoTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliVideoFailure, NamesTheFileAndTheReason) {
    const std::string video = *media / GetParam().file;
    const FileState videoBefore = FileState::Of(video);
    WriteFile(dir / "in.sub", kSubtitles);
    WriteFile(dir / "out.sub", "previous destination\n");
    const FileState sourceBefore = FileState::Of(dir / "in.sub");
    const FileState destBefore = FileState::Of(dir / "out.sub");
    const ProcessResult result =
        RunCli({GetParam().option, video, dir / "in.sub", dir / "out.sub"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tempiro-cli: cannot take the frame rate of '" + video +
                              "': " + GetParam().reason + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(FileState::Of(dir / "in.sub"), sourceBefore);
    EXPECT_EQ(FileState::Of(dir / "out.sub"), destBefore);
    EXPECT_EQ(FileState::Of(video), videoBefore);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, CliVideoFailure, testing::ValuesIn(kFailureCases), RowName{});

TEST_F(CliVideoTest, NameIsAlwaysALocalFile) {
    // Names that would be URLs of other protocols are file names here: no
    // standard input is read, no network is asked.
    for (const char* name : {"pipe:0", "http://127.0.0.1:9/film.mkv", "-"}) {
        SCOPED_TRACE(name);
        Invocation call;
        call.args = {"--from-video", name, "--to", "25", dir / "in.sub", dir / "out.sub"};
        call.stdinPath = *media / "film.mkv";
        const ProcessResult result = RunCli(call);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, std::string{"tempiro-cli: cannot take the frame rate of '"} + name +
                                  "': No such file or directory\n");
        EXPECT_FALSE(Exists(dir / "out.sub"));
    }
}

TEST_F(CliVideoTest, RateAndVideoForOneSideIsAUsageError) {
    WriteFile(dir / "in.sub", kSubtitles);
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--from", "25", "--from-video", *media / "film.mkv"},
          {"--to-video", *media / "film.mkv", "--to", "25"}}) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> args = options;
        args.insert(args.end(), {dir / "in.sub", dir / "out.sub"});
        const ProcessResult result = RunCli(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.err.starts_with("tempiro-cli: ")) << result.err;
        EXPECT_TRUE(result.err.ends_with("Try 'tempiro-cli --help' for more information.\n"));
        EXPECT_FALSE(Exists(dir / "out.sub"));
    }
}

TEST_F(CliVideoTest, LibraryIsLoadedOnlyForAVideo) {
    // Loading libavformat and everything it needs costs every run a tenth of
    // a second; only the video options may pay it. The dynamic loader names
    // every library it loads.
    WriteFile(dir / "in.sub", kSubtitles);
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "with --from-video" : "without");
        Invocation call;
        call.args = {"--to", "25", dir / "in.sub", dir / "out.sub"};
        if (video) call.args.insert(call.args.begin(), {"--from-video", *media / "film.mkv"});
        call.env = {"LD_DEBUG=libs"};
        const ProcessResult result = RunCli(call);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err.find("libavformat") != std::string::npos, video);
    }
}

// The path of the libavformat that tempiro-cli loads for a video, as the
// dynamic loader names it; empty when it names none.
std::string LoadedLibavformat(const std::string& subtitles, const std::string& video) {
    Invocation call;
    call.args = {"--from-video", video, "--to", "25", subtitles, "-"};
    call.env = {"LD_DEBUG=libs"};
    const std::string err = RunCli(call).err;
    std::smatch found;
    static const std::regex init(R"(calling init: (/\S*/libavformat\.so\.[0-9]+))");
    return std::regex_search(err, found, init) ? found[1].str() : std::string();
}

// In the child only: the library replaced by an empty file, in mounts of the
// child's own, as on a machine where the recommended package is not installed.
void HideLibrary(const std::string& path) {
    const bool hidden = unshare(CLONE_NEWNS) == 0 &&
                        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                        mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!hidden) {
        std::fprintf(stderr, "cannot hide %s: %s\n", path.c_str(), std::strerror(errno));
        std::_Exit(125);
    }
}

TEST_F(CliVideoTest, WithoutTheLibraryOnlyTheVideoOptionsFailAndNameItsPackage) {
    WriteFile(dir / "in.sub", kSubtitles);
    const std::string library = LoadedLibavformat(dir / "in.sub", *media / "film.mkv");
    ASSERT_FALSE(library.empty()) << "the loader named no libavformat";
    // libavformat.so.59 comes in the package libavformat59.
    const std::string package = "libavformat" + library.substr(library.rfind('.') + 1);

    Invocation call;
    call.inChild = [library] { HideLibrary(library); };
    call.args = {"--from-video", *media / "film.mkv", "--to",
                 "25",           dir / "in.sub",      dir / "video.sub"};
    const ProcessResult video = RunCli(call);
    if (video.exitCode == 125) GTEST_SKIP() << video.err;
    EXPECT_EQ(video.exitCode, 1);
    // The loader names the library it could not load; our last line names the
    // package that brings it.
    EXPECT_NE(video.err.find("error while loading shared libraries: " + library), std::string::npos)
        << video.err;
    const std::size_t lastLine = video.err.rfind('\n', video.err.size() - 2) + 1;
    EXPECT_TRUE(video.err.substr(lastLine).starts_with(
        "tempiro-cli: cannot take the frame rate of '" + (*media / "film.mkv") + "': "))
        << video.err;
    EXPECT_TRUE(
        video.err.ends_with("; --from-video and --to-video need the package " + package + "\n"))
        << video.err;
    EXPECT_FALSE(Exists(dir / "video.sub"));

    // Everything else works as before.
    call.args = {"--from", "25", "--to", "50", dir / "in.sub", dir / "plain.sub"};
    const ProcessResult plain = RunCli(call);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(ReadFile(dir / "plain.sub"), "{3278}{2002}x\r\n{200}{400}y\r\n");
}

TEST_F(CliVideoTest, UsageErrorsComeBeforeTheVideoIsRead) {
    const ProcessResult result = RunCli({"--to-video", *media / "missing.mkv", "only-one.sub"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.find("missing.mkv"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tempiro
