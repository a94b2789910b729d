// Files that cannot be converted: one line on standard error each, exit code 1,
// and no harm done to the source.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "lock_holder.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

// The shared source text. The tests expect it to come out as {800}{1600}x, with each frame times
// 0.8 (1000 → 800, 2000 → 1600), so any change to it must change those expectations too.
constexpr const char* kSubtitle = "{1000}{2000}x\r\n";

// Each test gets a fresh folder holding a.sub and an empty subfolder named folder; the rows use it
// as a source that cannot be read and as a destination that cannot be written.
class CliFailureTest : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "a.sub", kSubtitle);
        std::filesystem::create_directory(dir / "folder");
    }

    // The whole of standard error is matched: the program's name, the message and one newline, so
    // a second line or a missing prefix fails.
    void ExpectFailure(const ProcessResult& result, const std::string& message) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "tempiro-cli: " + message + "\n");
    }

    TempDir dir;
};

// Failures of named files; paths in `args` and `message` are relative to the
// test's folder and are made absolute with its path.
struct FileFailureCase {
    const char* name;
    std::vector<std::string> args;
    // Used in both args and message, so the expected text shows the same absolute path the program
    // was given.
    std::string message;  // "@" stands for the test's folder
};

const FileFailureCase kFileFailureCases[] = {
    {"MissingSource",
     {"@/missing.sub", "@/b.sub"},
     "cannot open source '@/missing.sub': No such file or directory"},
    {"SourceIsAFolder", {"@/folder", "@/b.sub"}, "cannot open source '@/folder': Is a directory"},
    {"DestInMissingFolder",
     {"@/a.sub", "@/nowhere/b.sub"},
     "cannot create destination '@/nowhere/b.sub': No such file or directory"},
    {"DestIsAFolder",
     {"@/a.sub", "@/folder"},
     "cannot create destination '@/folder': Is a directory"},
    {"DiskFull", {"@/a.sub", "/dev/full"}, "error writing '/dev/full': No space left on device"},
    {"ReadFails",
     {"/proc/self/mem", "@/b.sub"},
     "error reading '/proc/self/mem': Input/output error"},
    {"MissingSourceToStandardOutput",
     {"@/missing.sub", "-"},
     "cannot open source '@/missing.sub': No such file or directory"},
    {"FolderToStandardOutput", {"@/folder", "-"}, "cannot open source '@/folder': Is a directory"},
    {"StandardInputIntoMissingFolder",
     {"-", "@/nowhere/b.sub"},
     "cannot create destination '@/nowhere/b.sub': No such file or directory"},
    {"StandardInputIntoFolder",
     {"-", "@/folder"},
     "cannot create destination '@/folder': Is a directory"},
    {"StandardInputToFullDisk",
     {"-", "/dev/full"},
     "error writing '/dev/full': No space left on device"},
    {"DestIsTheSourceByAnotherText",
     {"@/a.sub", "@/./a.sub"},
     "destination '@/./a.sub' is the source file itself"},
    {"DeviceAsSourceAndDest",
     {"/dev/null", "/dev/null"},
     "destination '/dev/null' is the source file itself"},
};

// Puts the folder in for every '@'. The search goes on after the inserted text, so an '@' inside
// the folder's own path is not replaced again. For example, "@/b.sub" in /tmp/t becomes
// /tmp/t/b.sub.
std::string InFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

class CliFileFailure : public CliFailureTest,
                       public testing::WithParamInterface<FileFailureCase> {};

TEST_P(CliFileFailure, SaysWhyInOneLine) {
    Invocation call;
    for (const std::string& arg : GetParam().args) call.args.push_back(InFolder(arg, dir.path()));
    // Rows whose source is "-" read a.sub through standard input, so the source check below also
    // covers them.
    call.stdinPath = dir / "a.sub";
    const ProcessResult result = RunCli(call);
    ExpectFailure(result, InFolder(GetParam().message, dir.path()));
    // Whatever failed, the source must still hold its bytes.
    EXPECT_EQ(ReadFile(dir / "a.sub"), kSubtitle);
    // A new destination takes its name only when it is whole: a run that
    // fails, even part-way, makes none.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.sub"));
}

INSTANTIATE_TEST_SUITE_P(Table, CliFileFailure, testing::ValuesIn(kFileFailureCases), RowName{});

// Standard output is opened on /dev/full without truncating, and the message names standard output
// rather than the device's path.
TEST_F(CliFailureTest, StandardOutputOnAFullDisk) {
    Invocation call;
    call.args = {dir / "a.sub", "-"};
    call.stdoutPath = "/dev/full";
    call.stdoutFlags = O_WRONLY;
    ExpectFailure(RunCli(call), "error writing standard output: No space left on device");
}

TEST_F(CliFailureTest, FullDiskWhileStandardInputIsStillBeingFed) {
    // A rate line followed by 100,000 lines of about 31 bytes each, roughly 3 MB, so plenty of
    // input is still unread when the first write fails; the run must report that failure rather
    // than stall on the rest.
    std::string input = "{1}{1}25\n";
    for (int i = 0; i < 100000; ++i) input += "{100}{200}some subtitle text\n";
    WriteFile(dir / "big.sub", input);
    ExpectFailure(RunCliOnStdin(dir / "big.sub", {"--fps-header", "-", "/dev/full"}),
                  "error writing '/dev/full': No space left on device");
}

TEST_F(CliFailureTest, StandardInputThatFailsToRead) {
    // Reading this process's memory at address 0 fails with EIO, and the
    // descriptor keeps reading this process's memory after the fork.
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(memory, 0);
    // The plain path and the --fps-header path read standard input differently; each must report
    // the read error in the same words.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--fps-header"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        Invocation call;
        call.args = options;
        call.args.insert(call.args.end(), {"-", dir / "b.sub"});
        // One descriptor serves both runs. It is closed only after the loop.
        call.stdinFd = memory;
        ExpectFailure(RunCli(call), "error reading standard input: Input/output error");
    }
    close(memory);
}

TEST_F(CliFailureTest, StandardOutputThatIsTheSourceIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool stdinIsSource;
        const char* message;
    };
    // An empty message means the expected text is built from the destination argument, as the
    // program reports a named destination.
    const Case cases[] = {
        {"FileToStandardOutput",
         {dir / "a.sub", "-"},
         false,
         "standard output is the source file itself"},
        {"StandardStreams", {"-", "-"}, true, "standard output is the source file itself"},
        {"StandardInputToFile", {"-", dir / "a.sub"}, true, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Invocation call;
        call.args = row.args;
        if (row.stdinIsSource) call.stdinPath = dir / "a.sub";
        // When the destination is standard output, it is a.sub opened for append. Opening it does
        // not empty the file, so the program must find by identity that standard output is its own
        // source.
        if (row.args[1] == "-") {
            call.stdoutPath = dir / "a.sub";
            call.stdoutFlags = O_WRONLY | O_APPEND;  // as the shell's >> opens it
        }
        const std::string message =
            *row.message != '\0' ? row.message
                                 : "destination '" + row.args[1] + "' is the source file itself";
        ExpectFailure(RunCli(call), message);
        // a.sub is still intact after the refusal, which shows that nothing was written or
        // truncated.
        EXPECT_EQ(ReadFile(dir / "a.sub"), kSubtitle);
    }
}

TEST_F(CliFailureTest, StandardOutputThatIsAnotherFileIsFine) {
    Invocation call;
    call.args = {dir / "a.sub", "-"};
    call.stdoutPath = dir / "b.sub";
    const ProcessResult result = RunCli(call);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    // Standard output on a file other than the source is written normally.
    EXPECT_EQ(ReadFile(dir / "b.sub"), "{800}{1600}x\r\n");
}

TEST_F(CliFailureTest, FilesLockedByAnotherProcessAreLeftAlone) {
    WriteFile(dir / "b.sub", "kept\n");
    {
        LockHolder lock(dir / "a.sub");
        ASSERT_TRUE(lock.locked());
        ExpectFailure(
            RunCli({dir / "a.sub", dir / "b.sub"}),
            "cannot open source '" + dir / "a.sub" + "': it is locked by another process");
        // A locked source is refused whether the output is a file or standard output.
        ExpectFailure(RunCli({dir / "a.sub", "-"}), "cannot open source '" + dir / "a.sub" +
                                                        "': it is locked by another process");
    }
    {
        LockHolder lock(dir / "b.sub");
        ASSERT_TRUE(lock.locked());
        const std::string message =
            "cannot create destination '" + dir / "b.sub" + "': it is locked by another process";
        ExpectFailure(RunCli({dir / "a.sub", dir / "b.sub"}), message);
        // A locked destination gives the same message whether the source is a named file or
        // standard input.
        ExpectFailure(RunCliOnStdin(dir / "a.sub", {"-", dir / "b.sub"}), message);
    }
    // Neither run touched the locked destination or the source.
    EXPECT_EQ(ReadFile(dir / "b.sub"), "kept\n");
    EXPECT_EQ(ReadFile(dir / "a.sub"), kSubtitle);
}

TEST_F(CliFailureTest, BatchReportsTheBadSourceAndConvertsTheOthers) {
    std::filesystem::create_directory(dir / "out");
    WriteFile(dir / "c.sub", "{10}{20}c\n");
    // One missing source among three: the run still exits 1, yet both good sources are converted
    // and nothing is made for the missing one.
    const ProcessResult result =
        RunCli({"--output-dir", dir / "out", dir / "a.sub", dir / "missing.sub", dir / "c.sub"});
    ExpectFailure(result,
                  "cannot open source '" + dir / "missing.sub" + "': No such file or directory");
    EXPECT_EQ(ReadFile(dir / "out/a.sub"), "{800}{1600}x\r\n");
    EXPECT_EQ(ReadFile(dir / "out/c.sub"), "{8}{16}c\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out/missing.sub"));
}

TEST_F(CliFailureTest, BatchRefusesASourceThatIsItsOwnDestination) {
    // The folder is the one a.sub is in, so a.sub would go onto itself.
    WriteFile(dir / "folder/c.sub", "{10}{20}c\n");
    // The output folder is the test folder, which holds a.sub, so a.sub's destination is itself.
    // folder/c.sub goes to dir/c.sub.
    const ProcessResult result =
        RunCli({"--output-dir", dir.path().string(), dir / "a.sub", dir / "folder/c.sub"});
    ExpectFailure(result, "destination '" + dir / "a.sub" + "' is the source file itself");
    EXPECT_EQ(ReadFile(dir / "a.sub"), kSubtitle);
    // The refused source does not stop the next one from being converted.
    EXPECT_EQ(ReadFile(dir / "c.sub"), "{8}{16}c\r\n");
}

}  // namespace
}  // namespace tempiro
