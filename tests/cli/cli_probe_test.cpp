// tempiro-cli and the program it starts for a video's rate: a copy of the
// built tempiro-cli in a folder of its own, with a stand-in probe script at
// the place it looks (../libexec/tempiro/ beside it), so that every answer a
// probe can give, and every way it can fail, is met as the real one would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "file_state.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

// 2 s at 25 fps: frame 50 of a 25 fps video is frame 100 at 50 fps.
constexpr const char* kSubtitles = "{50}{75}x\n";

class CliProbeTest : public testing::Test {
protected:
    CliProbeTest() {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "libexec/tempiro");
        fs::copy_file(TEMPIRO_CLI_PATH, cli);
        WriteFile(dir / "in.sub", kSubtitles);
    }

    // A probe that records its arguments, one per line, and then runs `body`.
    void InstallProbe(const std::string& body) {
        WriteFile(probe,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + (dir / "args") + "'\n" + body + "\n");
        fs::permissions(probe, fs::perms::owner_all);
    }

    // tempiro-cli from 25 fps (as the probe says) to 50, with `env` added.
    ProcessResult Run(const std::string& video, std::vector<std::string> env = {}) {
        Invocation call;
        call.args = {"--from-video", video, "--to", "50", dir / "in.sub", dir / "out.sub"};
        call.env = std::move(env);
        return RunProcess(cli, call);
    }

    // As messages name it: the real path of the folder beside the program.
    std::string ProbeAsNamed() const {
        return (fs::canonical(dir / "libexec/tempiro") / "tempiro-video-probe").string();
    }

    TempDir dir;
    const std::string cli = dir / "bin/tempiro-cli";
    const std::string probe = dir / "libexec/tempiro/tempiro-video-probe";
};

TEST_F(CliProbeTest, TheVideoNameIsTheProbesOneArgumentWithoutAShell) {
    // Read by a shell, this name would run commands in the current folder.
    const std::string video = "a film; $(touch pwned) `touch pwned` > pwned.mkv";
    WriteFile(dir / video, "");
    InstallProbe("echo 'rate 25/1'");
    Invocation call;
    call.args = {"--from-video", video, "--to", "50", "in.sub", "out.sub"};
    const std::string folder = dir / "";
    call.inChild = [folder] {
        if (chdir(folder.c_str()) != 0) _exit(127);
    };
    const ProcessResult result = RunProcess(cli, call);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "args"), video + "\n");
    EXPECT_EQ(ReadFile(dir / "out.sub"), "{100}{150}x\r\n");
    EXPECT_FALSE(Exists(dir / "pwned"));
    EXPECT_FALSE(Exists(dir / "pwned.mkv"));
}

struct AnswerCase {
    const char* name;
    const char* probe;    // the script's body after it has recorded its arguments
    const char* message;  // what follows "cannot take the frame rate of 'VIDEO': "
};

const AnswerCase kAnswerCases[] = {
    {"NoRate", "echo 'error it has no video stream'", "it has no video stream"},
    {"NoAnswer", "exit 0", "PROBE gave no answer this program can read"},
    {"RateWithoutDenominator", "echo 'rate 25'", "PROBE gave no answer this program can read"},
    {"LeadingZero", "echo 'rate 025/1'", "PROBE gave no answer this program can read"},
    {"ZeroDenominator", "echo 'rate 25/0'", "PROBE gave no answer this program can read"},
    {"Sign", "echo 'rate +25/1'", "PROBE gave no answer this program can read"},
    {"RateTooLarge", "echo 'rate 2147483648/1'", "PROBE gave no answer this program can read"},
    {"TrailingSpace", "echo 'rate 25/1 '", "PROBE gave no answer this program can read"},
    {"BadLength", "echo 'rate 25/1 70'", "PROBE gave no answer this program can read"},
    {"NoLineEnd", "printf 'rate 25/1'", "PROBE gave no answer this program can read"},
    {"TwoLines", "printf 'rate 25/1\\nrate 24/1\\n'", "PROBE gave no answer this program can read"},
    {"EmptyError", "echo 'error '", "PROBE gave no answer this program can read"},
    {"ExitStatus", "echo 'rate 25/1'; exit 3", "PROBE failed: it exited with status 3"},
    {"Signal", "echo 'rate 25/1'; kill -KILL $$", "PROBE failed: it was ended by signal 9"},
};

class CliProbeAnswer : public CliProbeTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(CliProbeAnswer, OnlyAWholeAnswerLineGivesARate) {
    const std::string video = dir / "film.mkv";
    WriteFile(video, "");
    InstallProbe(GetParam().probe);
    const ProcessResult result = Run(video);
    std::string message = GetParam().message;
    if (message.starts_with("PROBE")) message.replace(0, 5, ProbeAsNamed());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "tempiro-cli: cannot take the frame rate of '" + video + "': " + message + "\n");
    EXPECT_EQ(ReadFile(dir / "args"), video + "\n");
    EXPECT_FALSE(Exists(dir / "out.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliProbeAnswer, testing::ValuesIn(kAnswerCases), RowName{});

TEST_F(CliProbeTest, AMissingProbeIsNamedAndNotLookedForOnThePath) {
    // A probe on the PATH is not the one beside the program.
    fs::create_directories(dir / "path");
    const std::string onPath = dir / "path/tempiro-video-probe";
    WriteFile(onPath, "#!/bin/sh\necho 'rate 25/1'\n");
    fs::permissions(onPath, fs::perms::owner_all);
    const std::string video = dir / "film.mkv";
    WriteFile(video, "");
    const ProcessResult result = Run(video, {"PATH=" + (dir / "path") + ":/usr/bin:/bin"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tempiro-cli: cannot take the frame rate of '" + video +
                              "': cannot start " + ProbeAsNamed() +
                              ": No such file or directory\n");
    EXPECT_FALSE(Exists(dir / "out.sub"));
}

}  // namespace
}  // namespace tempiro
