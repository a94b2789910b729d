// How the destination is written, tried with real processes: a run killed
// part-way, two runs racing into one destination, and every kind of
// destination (mode, owner, links, an unwritable folder, a device, an
// overlay). Whatever happens, the previous destination keeps its bytes until
// the whole new file takes its name, and nothing is left beside it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "destination_support.h"
#include "folder_state.h"
#include "fuse_view.h"
#include "output_watch.h"
#include "reference_model.h"
#include "reliability_support.h"
#include "started_process.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// --- A run ended by a signal part-way ---------------------------------------

// The signals that end a process by default and that a user, a terminal, a
// pipe or a limit sends a working program; each removes the run's file.
const std::pair<const char*, int> kEndingSignals[] = {
    {"Sigint", SIGINT},   {"Sigterm", SIGTERM},     {"Sighup", SIGHUP},   {"Sigquit", SIGQUIT},
    {"Sigpipe", SIGPIPE}, {"Sigalrm", SIGALRM},     {"Sigusr1", SIGUSR1}, {"Sigusr2", SIGUSR2},
    {"Sigxcpu", SIGXCPU}, {"Sigvtalrm", SIGVTALRM}, {"Sigprof", SIGPROF}};

// Where the destination's folder is, which decides what file the output goes
// into while the run lasts.
enum class Folder {
    Unnamed,         // the temporary folder's own file system: an unnamed file
    NamedTemporary,  // the same, with the shim saying it has no unnamed files
    Fuse,            // a bindfs view of it: a named file, as on sshfs or exFAT
};

struct SignalCase {
    std::string name;
    int signal;
    Folder folder;
    bool viaCli;  // tempiro-cli, else ConvertFile in the fault driver
};

std::vector<SignalCase> SignalCases() {
    std::vector<SignalCase> cases;
    std::vector<std::pair<const char*, int>> signals(std::begin(kEndingSignals),
                                                     std::end(kEndingSignals));
    signals.emplace_back("Sigkill", SIGKILL);
    const std::pair<const char*, Folder> folders[] = {
        {"", Folder::Unnamed}, {"NamedTemporary", Folder::NamedTemporary}, {"Fuse", Folder::Fuse}};
    for (const auto& [name, number] : signals) {
        for (const auto& [where, folder] : folders) {
            // SIGKILL cannot be caught: only an unnamed file goes with it.
            if (number == SIGKILL && folder != Folder::Unnamed) continue;
            for (const bool cli : {true, false}) {
                cases.push_back({std::string(name) + where + (cli ? "Cli" : "ConvertFile"), number,
                                 folder, cli});
            }
        }
    }
    return cases;
}

class SignalTest : public testing::TestWithParam<SignalCase> {
protected:
    TempDir dir_;
};

// The source is a FIFO that this test feeds, so the run is provably part-way
// when the signal comes: it has read megabytes, written output into its new
// file, and waits for more. The file size limit stays as the test has it.
TEST_P(SignalTest, PartWayLeavesTheOldFileAndNothingBesideIt) {
    const SignalCase& row = GetParam();
    const std::string fifo = dir_ / "source.fifo";
    const std::string backing = dir_ / "folder";
    const std::string folder = row.folder == Folder::Fuse ? dir_ / "view" : backing;
    const std::string dest = folder + "/dest.sub";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(backing.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ / "view").c_str(), 0755), 0);
    std::optional<FuseView> view;
    if (row.folder == Folder::Fuse) {
        view.emplace(backing, folder);
        if (view->unavailable()) GTEST_SKIP() << "no FUSE: " << *view->unavailable();
    }
    std::vector<std::string> env;
    if (row.folder == Folder::NamedTemporary) {
        env = {std::string("LD_PRELOAD=") + TEMPIRO_FAULT_SHIM_PATH, "TEMPIRO_FAULT_NO_TMPFILE=1"};
    }
    const auto noCoreFile = [] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
    };

    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing destination" : "new destination");
        unlink(dest.c_str());
        if (existing) WriteFile(dest, "the previous file\r\n");
        const FileState before = FileState::Of(dest);
        const auto listing = Listing(folder);

        const OutputWatch watch(folder);
        StartedProcess run(row.viaCli ? CliFor(env) : TEMPIRO_FAULT_DRIVER_PATH,
                           row.viaCli ? CliArgs(fifo, dest) : std::vector{fifo, dest}, env, -1,
                           noCoreFile);
        const int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        ASSERT_TRUE(WriteAll(feed, Subtitles(4 << 20)));
        // Output is on its way: in the unnamed file, or in a hidden one here,
        // and the old file is not written.
        const std::string written = watch.WaitForWrite(run.pid());
        if (row.folder == Folder::Unnamed) {
            EXPECT_TRUE(written.starts_with("#")) << "written: '" << written << "'";
        } else {
            EXPECT_TRUE(written.starts_with(".dest.sub.")) << "written: '" << written << "'";
        }

        run.Signal(row.signal);
        const int status = run.Wait();
        close(feed);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal)
            << "wait status " << status;
        EXPECT_EQ(FileState::Of(dest), before);
        EXPECT_EQ(Listing(folder), listing) << "something was left beside the destination";
        EXPECT_EQ(Listing(backing), listing);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::ValuesIn(SignalCases()), RowName{});

// A signal the program was told to ignore stays ignored (nohup): the run
// finishes, with the output in a named file that the signal would remove.
TEST(SignalDisposition, IgnoredSignalStaysIgnored) {
    TempDir dir;
    const std::string fifo = dir / "source.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string source = Subtitles(2 << 20);
    const std::vector<std::string> env = {std::string("LD_PRELOAD=") + TEMPIRO_FAULT_SHIM_PATH,
                                          "TEMPIRO_FAULT_NO_TMPFILE=1"};
    for (const auto& [name, number] : kEndingSignals) {
        SCOPED_TRACE(name);
        const int signalNumber = number;
        StartedProcess run(CliFor(env), CliArgs(fifo, dir / "dest.sub"), env, -1,
                           [signalNumber] { signal(signalNumber, SIG_IGN); });
        const int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(feed, 0);
        ASSERT_TRUE(WriteAll(feed, source.substr(0, 1 << 20)));
        run.Signal(number);
        ASSERT_TRUE(WriteAll(feed, source.substr(1 << 20)));
        close(feed);
        const int status = run.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Contents(dir / "dest.sub"), Expected(source));
        EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"dest.sub", "source.fifo"}));
    }
}

// --- Runs racing each other --------------------------------------------------

// Two runs from different sources into one destination that does not exist
// yet: both may succeed, one after the other, but the destination is always
// one whole output, never a mixture or a half, and never removed by the run
// that finished second.
TEST(Race, TwoRunsIntoOneNewDestination) {
    TempDir dir;
    const std::string a = dir / "a.sub";
    const std::string b = dir / "b.sub";
    const std::string dest = dir / "dest.sub";
    WriteFile(a, Subtitles(48 << 10, 1));
    WriteFile(b, Subtitles(48 << 10, 2));
    const std::string fromA = Expected(Contents(a));
    const std::string fromB = Expected(Contents(b));
    const std::set<std::string> names = {"a.sub", "b.sub", "dest.sub"};
    int bothSucceeded = 0;
    for (int pair = 0; pair < 200; ++pair) {
        SCOPED_TRACE(pair);
        unlink(dest.c_str());
        StartedProcess first(TEMPIRO_CLI_PATH, CliArgs(a, dest));
        StartedProcess second(TEMPIRO_CLI_PATH, CliArgs(b, dest));
        const int one = first.Wait();
        const int two = second.Wait();
        const bool oneDone = WIFEXITED(one) && WEXITSTATUS(one) == 0;
        const bool twoDone = WIFEXITED(two) && WEXITSTATUS(two) == 0;
        bothSucceeded += oneDone && twoDone;
        ASSERT_TRUE(oneDone || twoDone) << one << " " << two;
        const std::string result = Contents(dest);
        ASSERT_TRUE((oneDone && result == fromA) || (twoDone && result == fromB))
            << result.size() << " bytes";
        ASSERT_EQ(Listing(dir.path()), names);
    }
    RecordProperty("PairsWhereBothSucceeded", bothSucceeded);
}

// A to B and B to A at once: the files end as no run, one run, or one run
// after the other would leave them, and each run's exit code agrees.
TEST(Race, CrossingRunsEndAsSomeSerialOrder) {
    TempDir dir;
    const std::string a = dir / "a.sub";
    const std::string b = dir / "b.sub";
    const std::string aBytes = Subtitles(48 << 10, 1);
    const std::string bBytes = Subtitles(48 << 10, 2);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        WriteFile(a, aBytes);
        WriteFile(b, bBytes);
        StartedProcess aToB(TEMPIRO_CLI_PATH, CliArgs(a, b));
        StartedProcess bToA(TEMPIRO_CLI_PATH, CliArgs(b, a));
        const int one = aToB.Wait();
        const int two = bToA.Wait();
        ASSERT_TRUE(WIFEXITED(one) && WIFEXITED(two));
        const bool abDone = WEXITSTATUS(one) == 0;
        const bool baDone = WEXITSTATUS(two) == 0;
        const std::string aAfter = Contents(a);
        const std::string bAfter = Contents(b);
        struct Order {
            bool ab, ba;
            std::string a, b;
        };
        const Order orders[] = {
            {false, false, aBytes, bBytes},
            {true, false, aBytes, Expected(aBytes)},
            {false, true, Expected(bBytes), bBytes},
            {true, true, Expected(Expected(aBytes)), Expected(aBytes)},  // A to B, then B to A
            {true, true, Expected(bBytes), Expected(Expected(bBytes))},  // B to A, then A to B
        };
        bool serial = false;
        for (const Order& order : orders) {
            serial = serial || (order.ab == abDone && order.ba == baDone && order.a == aAfter &&
                                order.b == bAfter);
        }
        ASSERT_TRUE(serial) << "A to B " << abDone << ", B to A " << baDone;
        ASSERT_EQ(Listing(dir.path()), (std::set<std::string>{"a.sub", "b.sub"}));
    }
}

// Another program makes a file under a new destination's name while the run
// lasts (here the moment the run starts converting, so that no timing
// decides it). In an ordinary folder the output takes the name over it, as
// the later of two runs does; an append-only folder replaces nothing, so that
// file stays as it was and the run fails. Either way nothing else is left in
// the folder and the source is untouched.
class MakesTheName final : public ConvertHost {
public:
    explicit MakesTheName(std::string path) : path_(std::move(path)) {}
    void ShowProgress(std::int32_t) override {}
    void ShowProgressUpTo(std::int32_t, std::int32_t) override {}
    void BeginBusy() override { WriteFile(path_, kMeanwhile); }
    void EndBusy() override {}
    static constexpr std::string_view kMeanwhile = "made by someone else\r\n";

private:
    std::string path_;
};

TEST(Race, NameMadeWhileANewDestinationIsWritten) {
    for (const bool appendOnly : {false, true}) {
        SCOPED_TRACE(appendOnly ? "append-only folder" : "ordinary folder");
        TempDir dir;
        const std::string folder = dir / "out";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string source = dir / "source.sub";
        const std::string dest = folder + "/dest.sub";
        WriteFile(source, Subtitles(96 << 10, 3));
        const FileState sourceBefore = FileState::Of(source);
        MakesTheName host(dest);
        ConvertOutcome outcome;
        {
            std::optional<FlagHeld> flag;
            if (appendOnly) {
                flag.emplace(folder, FS_APPEND_FL);
                if (!flag->held()) GTEST_SKIP() << "no append-only folders here: " << flag->why();
            }
            outcome = ConvertFile(source, dest, RetimeParams{}, host);
        }
        EXPECT_EQ(Listing(folder), std::set<std::string>{"dest.sub"})
            << "something was left beside the destination";
        EXPECT_EQ(FileState::Of(source), sourceBefore);
        if (appendOnly) {
            EXPECT_EQ(outcome.status, ConvertStatus::WriteFailed);
            EXPECT_EQ(outcome.systemError, EEXIST);
            EXPECT_EQ(Contents(dest), MakesTheName::kMeanwhile);
        } else {
            EXPECT_EQ(outcome.status, ConvertStatus::Converted);
            EXPECT_EQ(Contents(dest), Expected(Contents(source)));
        }
    }
}

// --- What kind of file the destination is ------------------------------------

class DestinationKindTest : public testing::Test {
protected:
    void SetUp() override {
        source_ = dir_ / "source.sub";
        WriteFile(source_, Subtitles(64 << 10));
        expected_ = Expected(Contents(source_));
    }

    // Both front ends convert into `dest` in turn (the CLI as `cli`, which
    // may carry dropped rights); `check` runs after each.
    void BothConvert(const std::string& dest, const std::function<void()>& check,
                     const std::vector<std::string>& cliPrefix = {}) {
        test_support::BothConvert(source_, dest, check, cliPrefix);
    }

    TempDir dir_;
    std::string source_;
    std::string expected_;
};

TEST_F(DestinationKindTest, ReplacedFileKeepsItsPermissionBits) {
    const std::string dest = dir_ / "dest.sub";
    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        SCOPED_TRACE(mode);
        WriteFile(dest, "old\r\n");
        ASSERT_EQ(chmod(dest.c_str(), mode), 0);
        BothConvert(dest, [&] {
            EXPECT_EQ(Contents(dest), expected_);
            EXPECT_EQ(StatOf(dest).st_mode & 07777, mode);
        });
    }
}

TEST_F(DestinationKindTest, NewFileGetsTheUmask) {
    const std::string dest = dir_ / "dest.sub";
    for (const mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        unlink(dest.c_str());
        const ProcessResult run =
            RunProcess({TEMPIRO_FAULT_DRIVER_PATH, source_, dest}, {}, [mask] { umask(mask); });
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(StatOf(dest).st_mode & 07777, 0666 & ~mask);
    }
}

TEST_F(DestinationKindTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to someone else needs root";
    const std::string dest = dir_ / "dest.sub";
    WriteFile(dest, "old\r\n");
    ASSERT_EQ(chown(dest.c_str(), 12345, 54321), 0);
    ASSERT_EQ(chmod(dest.c_str(), 0640), 0);
    BothConvert(dest, [&] {
        EXPECT_EQ(Contents(dest), expected_);
        EXPECT_EQ(StatOf(dest).st_uid, 12345u);
        EXPECT_EQ(StatOf(dest).st_gid, 54321u);
        EXPECT_EQ(StatOf(dest).st_mode & 07777, 0640u);
    });
}

// A link stays a link, and the file it points to (in another folder, through
// a chain) is the one replaced; no file is made beside the link.
TEST_F(DestinationKindTest, SymbolicLinkStaysALink) {
    const std::string other = dir_ / "other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    const std::string target = other + "/target.sub";
    WriteFile(target, "old\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("other/target.sub", (dir_ / "first").c_str()), 0);
    ASSERT_EQ(symlink("first", (dir_ / "link.sub").c_str()), 0);
    const auto here = Listing(dir_.path());
    BothConvert(dir_ / "link.sub", [&] {
        EXPECT_TRUE(S_ISLNK(StatOf(dir_ / "link.sub").st_mode));
        EXPECT_TRUE(S_ISLNK(StatOf(dir_ / "first").st_mode));
        EXPECT_EQ(Contents(target), expected_);
        EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
        EXPECT_EQ(Listing(dir_.path()), here);
        EXPECT_EQ(Listing(other), (std::set<std::string>{"target.sub"}));
    });
}

TEST_F(DestinationKindTest, DanglingLinkIsRefusedAndNothingIsMade) {
    ASSERT_EQ(symlink("missing/nowhere.sub", (dir_ / "link.sub").c_str()), 0);
    ASSERT_EQ(symlink("gone.sub", (dir_ / "link2.sub").c_str()), 0);
    const auto here = Listing(dir_.path());
    ExpectBothRefuseAndKeep(source_, dir_ / "link.sub", ConvertStatus::DestOpenFailed);
    ExpectBothRefuseAndKeep(source_, dir_ / "link2.sub", ConvertStatus::DestOpenFailed);
    EXPECT_EQ(Listing(dir_.path()), here);
}

// Replacing a file with a second hard link would split the two names: it is
// written in place, and both names see the new bytes.
TEST_F(DestinationKindTest, HardLinkedFileIsWrittenInPlace) {
    const std::string dest = dir_ / "dest.sub";
    WriteFile(dest, std::string(100000, 'o'));
    ASSERT_EQ(link(dest.c_str(), (dir_ / "other-name.sub").c_str()), 0);
    const ino_t inode = StatOf(dest).st_ino;
    BothConvert(dest, [&] {
        EXPECT_EQ(StatOf(dest).st_ino, inode);
        EXPECT_EQ(StatOf(dest).st_nlink, 2u);
        EXPECT_EQ(Contents(dest), expected_);
        EXPECT_EQ(Contents(dir_ / "other-name.sub"), expected_);
    });
}

// A single-link file is replaced: a new inode takes the name.
TEST_F(DestinationKindTest, OrdinaryFileIsReplaced) {
    const std::string dest = dir_ / "dest.sub";
    WriteFile(dest, "old\r\n");
    const int keep = open(dest.c_str(), O_RDONLY | O_CLOEXEC);  // the old file, still readable
    ASSERT_GE(keep, 0);
    const ino_t inode = StatOf(dest).st_ino;
    const ProcessResult run = RunCli(source_, dest);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(StatOf(dest).st_ino, inode);
    EXPECT_EQ(Contents(dest), expected_);
    char old[16] = {};
    EXPECT_EQ(pread(keep, old, sizeof old, 0), 5);
    EXPECT_STREQ(old, "old\r\n");
    close(keep);
}

// A folder this process may not write takes no new file; a writable file in
// it is written in place. As root: an immutable folder, and a read-only one
// with root's override rights dropped.
TEST_F(DestinationKindTest, UnwritableFolderIsWrittenInPlace) {
    const std::string folder = dir_ / "sealed";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string dest = folder + "/dest.sub";
    WriteFile(dest, "old\r\n");
    ASSERT_EQ(chmod(dest.c_str(), 0666), 0);
    const ino_t inode = StatOf(dest).st_ino;
    const auto check = [&] {
        EXPECT_EQ(StatOf(dest).st_ino, inode);
        EXPECT_EQ(Contents(dest), expected_);
        EXPECT_EQ(Listing(folder), (std::set<std::string>{"dest.sub"}));
    };
    bool tried = false;
    if (access("/usr/bin/setpriv", X_OK) == 0) {
        SCOPED_TRACE("read-only folder");
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        const ProcessResult probe =
            RunProcess({"/usr/bin/setpriv", "--bounding-set",
                        "-dac_override,-dac_read_search,-fowner", "--", "/bin/true"});
        if (probe.exitCode == 0) {
            BothConvert(dest, check,
                        {"/usr/bin/setpriv", "--bounding-set",
                         "-dac_override,-dac_read_search,-fowner", "--"});
            tried = true;
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    if (SetImmutable(folder, true)) {
        SCOPED_TRACE("immutable folder");
        BothConvert(dest, check);
        SetImmutable(folder, false);
        tried = true;
    }
    if (!tried) GTEST_SKIP() << "no way to make a folder unwritable here";
}

// Devices and FIFOs are written where they are, and never locked.
TEST_F(DestinationKindTest, DeviceAndFifoAreWrittenInPlace) {
    BothConvert("/dev/null", [] {});
    const std::string fifo = dir_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "ConvertFile" : "tempiro-cli");
        std::string received;
        std::thread reader([&] { received = Contents(fifo); });
        const ProcessResult run = i == 0 ? RunDriver(source_, fifo) : RunCli(source_, fifo);
        reader.join();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(received, expected_);
    }
    EXPECT_EQ(Listing(dir_.path()), (std::set<std::string>{"out.fifo", "source.sub"}));
}

// --- Out of memory, for real --------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The run under ever larger address-space limits, from too small to start up
// to plenty, through ConvertFile and through tempiro-cli on their default
// threads: every run that gets going either converts the whole file or says
// memory ran out (naming no file) with the destination untouched; none
// aborts. A limit too small for the worker threads only makes the run use
// fewer, so once a limit converts, every larger one does too.
TEST(OutOfMemory, AddressSpaceLimitMeansFewerThreadsThenAFailureNeverAnAbort) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    TempDir dir;
    const std::string source = dir / "source.sub";
    const std::string dest = dir / "dest.sub";
    WriteFile(source, Subtitles(3 << 20));
    const std::string full = Expected(Contents(source));
    for (const bool cli : {false, true}) {
        int firstConverted = 0;
        for (rlim_t mebibytes = 2; mebibytes <= 40; mebibytes += 2) {
            SCOPED_TRACE(std::string(cli ? "tempiro-cli" : "ConvertFile") + ", " +
                         std::to_string(mebibytes) + " MiB");
            WriteFile(dest, "the previous file\r\n");
            const FileState before = FileState::Of(dest);
            const rlim_t limit = mebibytes << 20;
            const auto limitSpace = [limit] {
                const rlimit space{limit, limit};
                setrlimit(RLIMIT_AS, &space);
            };
            const ProcessResult run = cli ? RunCli(source, dest, {}, limitSpace)
                                          : RunDriver(source, dest, {}, limitSpace);
            bool converted = false;
            if (cli) {
                if (run.exitCode == 127 || (run.exitCode != 0 && run.err.empty())) continue;
                converted = run.exitCode == 0;
                if (!converted) {
                    EXPECT_EQ(run.exitCode, 1);
                    EXPECT_EQ(run.err, "tempiro-cli: cannot convert '" + source +
                                           "': " + std::strerror(ENOMEM) + "\n");
                }
            } else {
                if (run.exitCode == 127 || (run.exitCode == -1 && run.out.empty())) continue;
                std::istringstream report(run.out);
                int status = -1, error = -1;
                report >> status >> error;
                converted = status == static_cast<int>(ConvertStatus::Converted);
                if (!converted) {
                    EXPECT_EQ(status, static_cast<int>(ConvertStatus::OutOfMemory))
                        << run.out << run.err;
                    EXPECT_EQ(error, ENOMEM) << run.out;
                }
            }
            if (converted) {
                if (firstConverted == 0) firstConverted = static_cast<int>(mebibytes);
                EXPECT_EQ(Contents(dest), full);
            } else {
                EXPECT_EQ(firstConverted, 0) << "a smaller limit converted";
                EXPECT_EQ(FileState::Of(dest), before);
            }
            EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"dest.sub", "source.sub"}));
        }
        EXPECT_NE(firstConverted, 0) << "no limit up to 40 MiB converted";
    }
}

// --- An alias the device and inode check cannot see ---------------------------

// An overlay shows the file of its lower folder under another device and
// inode, so converting M/x.sub into L/x.sub is not refused as the same file.
// The source is still read whole from the file it opened, and nothing is
// emptied: the lower file is replaced by the converted bytes of its old self.
TEST(Overlay, MergedFileIntoItsLowerLayer) {
    if (auto why = UsePrivateMounts()) GTEST_SKIP() << "cannot mount here: " << *why;
    TempDir dir;
    for (const char* name : {"L", "U", "W", "M"}) ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    const std::string original = Subtitles(3 << 20);
    const std::string options =
        "lowerdir=" + dir / "L" + ",upperdir=" + dir / "U" + ",workdir=" + dir / "W";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "ConvertFile" : "tempiro-cli");
        WriteFile(dir / "L/x.sub", original);
        if (mount("overlay", (dir / "M").c_str(), "overlay", 0, options.c_str()) != 0)
            GTEST_SKIP() << "no overlay mount here: " << std::strerror(errno);
        const ProcessResult run = i == 0 ? RunDriver(dir / "M/x.sub", dir / "L/x.sub")
                                         : RunCli(dir / "M/x.sub", dir / "L/x.sub");
        umount2((dir / "M").c_str(), MNT_DETACH);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(Contents(dir / "L/x.sub"), Expected(original));
        EXPECT_EQ(Listing(dir / "L"), (std::set<std::string>{"x.sub"}));
    }
}

}  // namespace
}  // namespace tempiro
