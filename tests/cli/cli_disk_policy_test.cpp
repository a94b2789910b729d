// tempiro-cli's files as the core's one disk policy treats them, seen from the
// command line: --fps-header read through the one descriptor whatever the
// source is, standard streams checked before anything is touched, and the
// failures once found by a hostile run, each a row of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>  // makedev
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "file_state.h"
#include "folder_state.h"
#include "lock_holder.h"
#include "row_name.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

// A rate declaration, then enough lines that the first read cannot hold them
// all (so a reader that looked ahead and then started over would lose some),
// and its conversion written down independently: 25 to 23.976, truncated.
struct Declaring {
    std::string input = "{1}{1}25\r\n";
    std::string output = "{1}{1}23.976\r\n";
    Declaring() {
        const auto frames = [](int frame) {
            return std::to_string(static_cast<int>(frame / 25.0 * 23.976));
        };
        for (int n = 0; input.size() < (3 << 20); ++n) {
            const std::string text = "line " + std::to_string(n) + "\r\n";
            input += "{" + std::to_string(n * 10) + "}{" + std::to_string(n * 10 + 5) + "}" + text;
            output += "{" + frames(n * 10) + "}{" + frames(n * 10 + 5) + "}" + text;
        }
    }
};

// Writes `bytes` into `fd` from a thread and then closes it, unless `keepOpen`;
// the pipe's other end is the program's.
class Feeder {
public:
    Feeder(int fd, std::string bytes, bool keepOpen = false)
        : fd_(fd), thread_([this, bytes = std::move(bytes), keepOpen] {
              std::string_view rest = bytes;
              while (!rest.empty()) {
                  const ssize_t n = write(fd_, rest.data(), rest.size());
                  if (n < 0 && errno == EINTR) continue;
                  if (n <= 0) break;
                  rest.remove_prefix(static_cast<std::size_t>(n));
              }
              if (!keepOpen) CloseOnce();
          }) {}
    ~Feeder() {
        thread_.join();
        CloseOnce();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

private:
    void CloseOnce() {
        if (int fd = std::exchange(fd_, -1); fd >= 0) close(fd);
    }
    int fd_;
    std::thread thread_;
};

// A pipe whose ends are closed on exec, so the program never holds the
// writing end (and sees the end of its input when the feeder closes).
struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        if (ends[0] >= 0) close(ends[0]);
    }
    int ends[2] = {-1, -1};
};

class CliDiskPolicyTest : public testing::Test {
protected:
    // A feeder whose program went away must fail its write, not kill the test.
    static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

    TempDir dir;
};

// --- --fps-header through the one descriptor --------------------------------

TEST_F(CliDiskPolicyTest, FpsHeaderGivesOneOutputForEveryKindOfSource) {
    const Declaring declaring;
    const std::string& input = declaring.input;
    const std::string& expected = declaring.output;
    ASSERT_GT(expected.size(), 1u << 20);
    WriteFile(dir / "in.sub", input);
    const std::vector<std::string> options = {"--fps-header", "--encoding", "UTF-8"};
    // Each way in: the source argument, and how standard input or fd 3 is fed.
    struct Way {
        const char* name;
        std::string source;
        bool fifo = false;  // feed dir/in.fifo
        int onFd = -1;      // feed a pipe on this descriptor of the program
    };
    const Way ways[] = {
        {"file", dir / "in.sub"},
        {"standard input", "-", false, STDIN_FILENO},
        {"/dev/stdin", "/dev/stdin", false, STDIN_FILENO},
        {"process substitution", "/dev/fd/3", false, 3},
        {"FIFO", dir / "in.fifo", true},
    };
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        unlink((dir / "out.sub").c_str());
        Invocation call;
        call.args = options;
        call.args.insert(call.args.end(), {way.source, dir / "out.sub"});
        Pipe pipe;
        std::optional<Feeder> feeder;
        if (way.onFd >= 0) {
            const int readEnd = pipe.ends[0];
            const int target = way.onFd;
            call.inChild = [readEnd, target] {
                // dup2 onto itself would keep the close-on-exec flag.
                if (readEnd == target ? fcntl(target, F_SETFD, 0) < 0 : dup2(readEnd, target) < 0)
                    _exit(127);
                alarm(60);  // a hang fails the test instead of stopping it
            };
            feeder.emplace(pipe.ends[1], input);
        } else if (way.fifo) {
            std::thread([fifo = dir / "in.fifo", input] {
                const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                Feeder{fd, input};
            }).detach();
            call.inChild = [] { alarm(60); };
        }
        const ProcessResult result = RunCli(call);
        close(std::exchange(pipe.ends[0], -1));  // a feeder the program left stops
        feeder.reset();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(ReadFile(dir / "out.sub") == expected) << "the output differs";
    }
}

// The Ctrl-Z byte ends the input: the run returns at once although the
// writer, like `tail -f`, never closes standard input.
TEST_F(CliDiskPolicyTest, CtrlZEndsTheRunWhileTheWriterStaysOpen) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--fps-header"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        Pipe pipe;
        Feeder feeder(pipe.ends[1], "{1}{1}25\n{100}{200}x\n\x1A{300}{400}never read\n",
                      /*keepOpen=*/true);
        Invocation call;
        call.args = options;
        call.args.insert(call.args.end(), {"--encoding", "UTF-8", "-", "-"});
        call.stdinFd = pipe.ends[0];
        call.inChild = [] { alarm(20); };  // a run that waits for the writer dies here
        const ProcessResult result = RunCli(call);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, options.empty() ? "{1}{1}23.976\r\n{80}{160}x\r\n"
                                              : "{1}{1}23.976\r\n{95}{191}x\r\n");
    }
}

// A non-blocking pipe as standard input (the writer is slow) is waited on,
// not reported as a lock.
TEST_F(CliDiskPolicyTest, NonBlockingStandardInputConverts) {
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.ends[0], F_SETFL, O_NONBLOCK), 0);
    std::thread slowWriter([fd = pipe.ends[1]] {
        for (int n = 0; n < 20; ++n) {
            const std::string line = "{" + std::to_string(n * 100) + "}{200}x\n";
            if (write(fd, line.data(), line.size()) < 0) break;
            usleep(5000);
        }
        close(fd);
    });
    Invocation call;
    call.args = {"--encoding", "UTF-8", "-", dir / "out.sub"};
    call.stdinFd = pipe.ends[0];
    call.inChild = [] { alarm(20); };
    const ProcessResult result = RunCli(call);
    slowWriter.join();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string expected;
    for (int n = 0; n < 20; ++n) {
        expected +=
            "{" + std::to_string(static_cast<int>(n * 100 / 29.97 * 23.976)) + "}{160}x\r\n";
    }
    EXPECT_EQ(ReadFile(dir / "out.sub"), expected);
}

// --- The standard streams, checked before anything is touched ----------------

struct StreamCase {
    std::string name;
    std::function<void(const std::string& folder)> inChild;  // makes the bad stream
    std::vector<std::string> args;                           // "@" is the test folder
    std::string message;
};

const StreamCase kStreamCases[] = {
    {"StandardInputIsAFolder",
     [](const std::string& folder) {
         const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
         if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(127);
     },
     {"-", "@/dest.sub"},
     "cannot read standard input: Is a directory"},
    {"StandardInputIsWriteOnly",
     [](const std::string& folder) {
         const int fd = open((folder + "/other").c_str(), O_WRONLY | O_CREAT, 0644);
         if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) _exit(127);
     },
     {"-", "@/dest.sub"},
     "cannot read standard input: it is not open for reading"},
    {"StandardInputIsClosed",
     [](const std::string&) { close(STDIN_FILENO); },
     {"-", "@/dest.sub"},
     "cannot read standard input: it is not open for reading"},
    {"StandardOutputIsClosed",
     [](const std::string&) { close(STDOUT_FILENO); },
     {"@/source.sub", "-"},
     "cannot write standard output: it is not open for writing"},
    {"StandardOutputIsReadOnly",
     [](const std::string& folder) {
         const int fd = open((folder + "/source.sub").c_str(), O_RDONLY);
         if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(127);
     },
     {"-", "-"},
     "cannot write standard output: it is not open for writing"},
};

std::string InFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
    }
    return text;
}

class CliStreamTest : public CliDiskPolicyTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(CliStreamTest, IsRefusedAndNothingIsTouched) {
    const StreamCase& row = GetParam();
    const std::string folder = dir.path().string();
    WriteFile(dir / "source.sub", "{100}{200}x\r\n");
    WriteFile(dir / "dest.sub", "the previous file\r\n");
    const FileState dest = FileState::Of(dir / "dest.sub");
    const FileState source = FileState::Of(dir / "source.sub");
    Invocation call;
    for (const std::string& arg : row.args) call.args.push_back(InFolder(arg, folder));
    call.stdinPath = dir / "source.sub";
    call.inChild = [&row, folder] { row.inChild(folder); };
    const ProcessResult result = RunCli(call);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "tempiro-cli: " + row.message + "\n");
    EXPECT_EQ(FileState::Of(dir / "dest.sub"), dest);
    EXPECT_EQ(FileState::Of(dir / "source.sub"), source);
}

INSTANTIATE_TEST_SUITE_P(Table, CliStreamTest, testing::ValuesIn(kStreamCases), RowName{});

// --- The failures a hostile run found, one row each ---------------------------

struct FoundFault {
    std::string name;
    std::function<void(const TempDir& dir)> check;
};

const FoundFault kFoundFaults[] = {
    // A run that fails part-way used to leave an empty or half file where
    // the user's previous file was.
    {"FailedReadKeepsThePreviousFile",
     [](const TempDir& dir) {
         WriteFile(dir / "dest.sub", "the previous file\r\n");
         const FileState before = FileState::Of(dir / "dest.sub");
         const auto listing = Listing(dir.path());
         const ProcessResult result = RunCli({"/proc/self/mem", dir / "dest.sub"});
         EXPECT_EQ(result.err, "tempiro-cli: error reading '/proc/self/mem': Input/output error\n");
         EXPECT_EQ(FileState::Of(dir / "dest.sub"), before);
         EXPECT_EQ(Listing(dir.path()), listing);
     }},
    {"FailedReadMakesNoNewFile",
     [](const TempDir& dir) {
         const ProcessResult result = RunCli({"/proc/self/mem", dir / "dest.sub"});
         EXPECT_EQ(result.exitCode, 1);
         EXPECT_TRUE(Listing(dir.path()).empty());
     }},
    // With --fps-header, standard input used to empty the destination before
    // its first byte was read; now an unreadable one touches nothing.
    {"FpsHeaderFromUnreadableStandardInputKeepsTheDestination",
     [](const TempDir& dir) {
         WriteFile(dir / "dest.sub", "the previous file\r\n");
         const FileState before = FileState::Of(dir / "dest.sub");
         Invocation call;
         call.args = {"--fps-header", "-", dir / "dest.sub"};
         call.stdinPath = dir.path().string();
         const ProcessResult result = RunCli(call);
         EXPECT_EQ(result.err, "tempiro-cli: cannot read standard input: Is a directory\n");
         EXPECT_EQ(FileState::Of(dir / "dest.sub"), before);
     }},
    // The companion used to lock devices: two runs into one device at once,
    // or one while anyone held a lock on it, refused each other.
    {"DeviceLockedElsewhereIsStillWritten",
     [](const TempDir& dir) {
         const std::string null = dir / "null";
         if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
             GTEST_SKIP() << "cannot make a device node here";
         }
         LockHolder holder(null);
         ASSERT_TRUE(holder.locked());
         WriteFile(dir / "in.sub", "{100}{200}x\r\n");
         EXPECT_EQ(RunCliOnStdin(dir / "in.sub", {"-", null}).exitCode, 0);
         EXPECT_EQ(RunCli({dir / "in.sub", null}).exitCode, 0);
         Invocation call;
         call.args = {dir / "in.sub", "-"};
         call.stdoutPath = null;
         call.stdoutFlags = O_WRONLY;
         EXPECT_EQ(RunCli(call).exitCode, 0);
     }},
    // A destination another run holds is refused for that reason.
    {"LockedDestinationSaysSo",
     [](const TempDir& dir) {
         WriteFile(dir / "in.sub", "{100}{200}x\r\n");
         WriteFile(dir / "dest.sub", "someone else's\r\n");
         LockHolder holder(dir / "dest.sub");
         ASSERT_TRUE(holder.locked());
         const ProcessResult result = RunCli({dir / "in.sub", dir / "dest.sub"});
         EXPECT_EQ(result.err, "tempiro-cli: cannot create destination '" + dir / "dest.sub" +
                                   "': it is locked by another process\n");
         EXPECT_EQ(ReadFile(dir / "dest.sub"), "someone else's\r\n");
     }},
};

class CliFoundFault : public CliDiskPolicyTest, public testing::WithParamInterface<FoundFault> {};

TEST_P(CliFoundFault, StaysMended) { GetParam().check(dir); }

INSTANTIATE_TEST_SUITE_P(Table, CliFoundFault, testing::ValuesIn(kFoundFaults), RowName{});

}  // namespace
}  // namespace tempiro
