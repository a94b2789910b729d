// The fault matrix: every way the machine can let a conversion down, made to
// happen for real, through ConvertFile and through tempiro-cli. Each case
// proves the source untouched (bytes, size, modification time), the outcome or
// exit code, and what the destination holds afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>  // makedev

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>

#include "convert_file.h"
#include "folder_state.h"
#include "fuse_view.h"
#include "recording_host.h"
#include "reference_model.h"
#include "reliability_support.h"

namespace tempiro {
namespace {

using namespace test_support;

constexpr int kCliFailed = 1;

// Subtitle lines of every layout, repeated up to about `size` bytes.
std::string Subtitles(std::size_t size) {
    std::string text;
    for (int n = 0; text.size() < size; ++n) {
        text += "{" + std::to_string(n * 25) + "}{" + std::to_string(n * 25 + 20) + "}Line " +
                std::to_string(n) + "|second row\r\n";
        if (n % 7 == 0) text += "a line without frames\n";
        if (n % 11 == 0) text += "\r\n";
    }
    return text;
}

std::string Expected(std::string_view source) {
    return reference::File(source, reference::Params{}).bytes;
}

// The "STATUS ERRNO PATH" line of the fault driver.
struct DriverReport {
    int status = -1;
    int error = -1;
    std::string path;
};

DriverReport ParseReport(const std::string& out) {
    DriverReport report;
    std::istringstream in(out);
    in >> report.status >> report.error;
    in >> std::ws;
    std::getline(in, report.path);
    return report;
}

// A source file in a folder of its own, with a snapshot to compare against.
class FaultTest : public testing::Test {
protected:
    void SetUp() override {
        source_ = dir_ / "source.sub";
        dest_ = dir_ / "dest.sub";
        WriteFile(source_, Subtitles(4096));
    }

    void UseSource(std::string_view bytes) { WriteFile(source_, bytes); }

    void ExpectSourceUntouched(const FileState& before) {
        EXPECT_EQ(FileState::Of(source_), before) << "the source was changed";
    }

    ConvertOutcome Convert(const std::string& source, const std::string& dest) {
        RecordingHost host;
        ConvertOutcome outcome = ConvertFile(source, dest, RetimeParams{}, host);
        // Busy on and off as a pair whenever the run got past opening.
        if (!host.calls.empty()) {
            EXPECT_EQ(host.calls.front(), "begin");
            EXPECT_EQ(host.calls.back(), "end");
        }
        return outcome;
    }

    TempDir dir_;
    std::string source_;
    std::string dest_;
};

// --- The destination is the source under another name ---------------------

struct AliasCase {
    std::string name;
    // Makes the alias inside folder `d` (the current directory, which holds
    // "x") and returns it; an empty result skips, with the reason in `why`.
    std::function<std::string(const std::string& d, std::string& why)> make;
    // A read-only mount refuses the open for writing before the file can be
    // compared: the refusal is then the file system's.
    ConvertStatus refusal = ConvertStatus::DestIsSource;
};

void PrintTo(const AliasCase& row, std::ostream* out) { *out << row.name; }

std::string BindMount(const std::string& d, const std::string& target, bool readOnly,
                      std::string& why) {
    if (auto refused = UsePrivateMounts()) {
        why = *refused;
        return {};
    }
    mkdir(target.c_str(), 0755);
    if (mount(d.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why = std::string("mount --bind: ") + std::strerror(errno);
        return {};
    }
    if (readOnly &&
        mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        why = std::string("mount -o remount,ro: ") + std::strerror(errno);
        return {};
    }
    return target + "/x";
}

const AliasCase kAliases[] = {
    {"SameText", [](const std::string&, std::string&) { return std::string("x"); }},
    {"DotSlash", [](const std::string&, std::string&) { return std::string("./x"); }},
    {"Absolute", [](const std::string& d, std::string&) { return d + "/x"; }},
    {"ParentAndBack", [](const std::string&, std::string&) { return std::string("../d/x"); }},
    {"SymbolicLink",
     [](const std::string&, std::string&) {
         EXPECT_EQ(symlink("x", "link"), 0);
         return std::string("link");
     }},
    {"ChainOfLinks",
     [](const std::string& d, std::string&) {
         EXPECT_EQ(symlink("x", "link1"), 0);
         EXPECT_EQ(symlink((d + "/link1").c_str(), "link2"), 0);
         EXPECT_EQ(symlink("../d/link2", "link3"), 0);
         return std::string("link3");
     }},
    {"HardLink",
     [](const std::string&, std::string&) {
         EXPECT_EQ(link("x", "hard"), 0);
         return std::string("hard");
     }},
    {"ReadOnlyBindMount",
     [](const std::string& d, std::string& why) { return BindMount(d, d + "/../ro", true, why); },
     ConvertStatus::DestOpenFailed},
    {"WritableBindMount",
     [](const std::string& d, std::string& why) { return BindMount(d, d + "/../rw", false, why); }},
};

class SameFileTest : public testing::TestWithParam<AliasCase> {
protected:
    void SetUp() override {
        folder_ = dir_ / "d";
        ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
        WriteFile(folder_ + "/x", Subtitles(8192));
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        cwd_ = here;
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        umount2((dir_ / "ro").c_str(), MNT_DETACH);
        umount2((dir_ / "rw").c_str(), MNT_DETACH);
    }

    TempDir dir_;
    std::string folder_;
    std::string cwd_;
};

TEST_P(SameFileTest, IsRefusedAndNothingIsTruncated) {
    std::string why;
    const std::string alias = GetParam().make(folder_, why);
    if (alias.empty()) GTEST_SKIP() << "no bind mount on this machine: " << why;
    const FileState before = FileState::Of("x");

    RecordingHost host;
    const ConvertOutcome outcome = ConvertFile("x", alias, RetimeParams{}, host);
    EXPECT_EQ(outcome.status, GetParam().refusal);
    EXPECT_TRUE(host.calls.empty()) << "a refused run must not start";
    EXPECT_EQ(FileState::Of("x"), before);

    const ProcessResult cli = RunCli("x", alias);
    EXPECT_EQ(cli.exitCode, kCliFailed) << cli.err;
    EXPECT_NE(cli.err.find("tempiro-cli: "), std::string::npos) << cli.err;
    EXPECT_EQ(FileState::Of("x"), before);
}

INSTANTIATE_TEST_SUITE_P(Aliases, SameFileTest, testing::ValuesIn(kAliases), RowName{});

// --- Full disk ----------------------------------------------------------------

// The small file fits the write buffer, so only the final write-out can fail;
// the large one fails part-way.
TEST_F(FaultTest, DevFullFailsSmallAndLargeOutput) {
    for (const std::size_t size : {std::size_t{200}, std::size_t{6} << 20}) {
        SCOPED_TRACE(size);
        UseSource(Subtitles(size));
        const FileState before = FileState::Of(source_);

        const ConvertOutcome outcome = Convert(source_, "/dev/full");
        EXPECT_EQ(outcome.status, ConvertStatus::WriteFailed);
        EXPECT_EQ(outcome.path, "/dev/full");
        EXPECT_EQ(outcome.systemError, ENOSPC);
        ExpectSourceUntouched(before);

        const ProcessResult cli = RunCli(source_, "/dev/full");
        EXPECT_EQ(cli.exitCode, kCliFailed) << cli.err;
        EXPECT_NE(cli.err.find("No space left on device"), std::string::npos) << cli.err;
        ExpectSourceUntouched(before);
    }
}

// A device is shared by every process on the machine: a lock someone else
// holds on a null or full device must not turn a run into DestOpenFailed (nor
// two runs at the same moment into a refusal for one of them). Nodes of our
// own for the two devices keep this test's locks away from other tests.
TEST_F(FaultTest, DeviceDestinationIsNotExclusive) {
    const std::string null = dir_ / "null";
    const std::string full = dir_ / "full";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    }
    const FileState before = FileState::Of(source_);
    LockHolder nullHolder(null);
    LockHolder fullHolder(full);
    ASSERT_TRUE(nullHolder.locked() && fullHolder.locked());

    EXPECT_EQ(Convert(source_, null).status, ConvertStatus::Converted);
    EXPECT_EQ(Convert(source_, full).status, ConvertStatus::WriteFailed);
    const ProcessResult cli = RunCli(source_, null);
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    ExpectSourceUntouched(before);
}

// A 64 KiB file system that fills up while the run writes: a new destination
// is never made, an existing one keeps its bytes, and nothing is left beside
// it.
TEST_F(FaultTest, FileSystemFillingMidRun) {
    if (auto why = UsePrivateMounts()) GTEST_SKIP() << "cannot mount here: " << *why;
    const std::string small = dir_ / "small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    UseSource(Subtitles(1 << 20));
    const FileState before = FileState::Of(source_);
    const std::string expected = Expected(Contents(source_));
    const std::string dest = small + "/out.sub";
    ASSERT_GT(expected.size(), 64u << 10);

    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing destination" : "new destination");
        if (existing) WriteFile(dest, "the previous file\r\n");
        const FileState destBefore = FileState::Of(dest);
        const auto listing = Listing(small);

        const ConvertOutcome outcome = Convert(source_, dest);
        EXPECT_EQ(outcome.status, ConvertStatus::WriteFailed);
        EXPECT_EQ(outcome.path, dest);
        EXPECT_EQ(outcome.systemError, ENOSPC);
        EXPECT_EQ(FileState::Of(dest), destBefore);
        EXPECT_EQ(Listing(small), listing);

        const ProcessResult cli = RunCli(source_, dest);
        EXPECT_EQ(cli.exitCode, kCliFailed) << cli.err;
        EXPECT_NE(cli.err.find("No space left on device"), std::string::npos) << cli.err;
        EXPECT_EQ(FileState::Of(dest), destBefore);
        EXPECT_EQ(Listing(small), listing);
        ExpectSourceUntouched(before);
    }
    umount2(small.c_str(), MNT_DETACH);
}

// --- Injected faults (the shim in front of the C library) --------------------

// Where the shim aims: the source, or the file the run writes (the new file
// that replaces the destination, or the destination itself when it is
// written in place).
enum class Aim { Source, Written };

struct InjectedFault {
    std::string name;
    Aim aim;
    std::vector<std::string> env;
    const char* note;  // what the shim's log must show it did
    ConvertStatus status;
    int error = 0;  // the errno a failure reports
    // The destination is a file with a second hard link, so it is written in
    // place (emptied first) instead of replaced.
    bool hardLinked = false;
    // The source; by default 3 MiB of ordinary subtitles, enough for several
    // reads and for the write buffer to go out more than once.
    std::function<std::string()> source = [] { return Subtitles(3 << 20); };
};

// Lines longer than the reader's blocks, with pieces that never line up with
// them: the reader must grow and carry lines across reads.
std::string LongLines() {
    std::string text;
    for (std::size_t length : {700u << 10, 1300u << 10, 5u, 2100u << 10}) {
        text += "{1000}{1234}" + std::string(length, 'x') + "\r\n";
    }
    return text;
}

void PrintTo(const InjectedFault& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> kNoUnnamedFiles = {"TEMPIRO_FAULT_NO_TMPFILE=1"};

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const InjectedFault kInjected[] = {
    {"EioAtFirstRead",
     Aim::Source,
     {"TEMPIRO_FAULT_READ_EIO=1"},
     "read-eio",
     ConvertStatus::ReadFailed,
     EIO},
    {"EioAtLaterRead",
     Aim::Source,
     {"TEMPIRO_FAULT_READ_PIECE=4096", "TEMPIRO_FAULT_READ_EIO=3"},
     "read-eio",
     ConvertStatus::ReadFailed,
     EIO,
     false,
     [] { return Subtitles(64 << 10); }},
    {"EioAfterMegabytes",
     Aim::Source,
     {"TEMPIRO_FAULT_READ_PIECE=65536", "TEMPIRO_FAULT_READ_EIO=40"},
     "read-eio",
     ConvertStatus::ReadFailed,
     EIO},
    {"EintrOnReadsIsRetried",
     Aim::Source,
     {"TEMPIRO_FAULT_EINTR=5"},
     "eintr",
     ConvertStatus::Converted},
    {"ShortReads",
     Aim::Source,
     {"TEMPIRO_FAULT_READ_PIECE=333"},
     "short-read",
     ConvertStatus::Converted},
    {"ShortReadsOfLongLines",
     Aim::Source,
     {"TEMPIRO_FAULT_READ_PIECE=99991"},
     "short-read",
     ConvertStatus::Converted,
     0,
     false,
     LongLines},
    {"EintrOnWritesIsRetried",
     Aim::Written,
     {"TEMPIRO_FAULT_EINTR=5"},
     "eintr",
     ConvertStatus::Converted},
    {"ShortWrites",
     Aim::Written,
     {"TEMPIRO_FAULT_WRITE_HALF=1"},
     "short-write",
     ConvertStatus::Converted},
    {"CloseFailsWithEio",
     Aim::Written,
     {"TEMPIRO_FAULT_CLOSE_EIO=1"},
     "close-eio",
     ConvertStatus::WriteFailed,
     EIO},
    // A hard-linked destination is emptied in place; when that fails it
    // keeps its old bytes.
    {"FtruncateFailsOnHardLinkedDest",
     Aim::Written,
     {"TEMPIRO_FAULT_FTRUNCATE_EIO=1"},
     "ftruncate-eio",
     ConvertStatus::DestOpenFailed,
     EIO,
     true},
    // Memory runs out as the run sets out: reported as such, naming no
    // file, never an abort.
    {"OutOfMemory",
     Aim::Source,
     {"TEMPIRO_FAULT_NEW_OVER=65536"},
     "new-fails",
     ConvertStatus::OutOfMemory,
     ENOMEM},
    // Without unnamed files the output goes into a hidden named one, which
    // every failure removes.
    {"NoUnnamedFiles", Aim::Source, kNoUnnamedFiles, "no-tmpfile", ConvertStatus::Converted},
    {"NoUnnamedFilesAndEioAtLaterRead", Aim::Source,
     Plus(kNoUnnamedFiles, {"TEMPIRO_FAULT_READ_PIECE=65536", "TEMPIRO_FAULT_READ_EIO=40"}),
     "read-eio", ConvertStatus::ReadFailed, EIO},
    {"NoUnnamedFilesAndCloseFails", Aim::Written,
     Plus(kNoUnnamedFiles, {"TEMPIRO_FAULT_CLOSE_EIO=1"}), "close-eio", ConvertStatus::WriteFailed,
     EIO},
    {"NoUnnamedFilesAndOutOfMemory", Aim::Source,
     Plus(kNoUnnamedFiles, {"TEMPIRO_FAULT_NEW_OVER=65536"}), "new-fails",
     ConvertStatus::OutOfMemory, ENOMEM},
};

class InjectedFaultTest : public FaultTest, public testing::WithParamInterface<InjectedFault> {};

// Every row runs into a new destination and into an existing one, through
// ConvertFile (in the fault driver) and through tempiro-cli. A converted run
// leaves the whole output; a failed one leaves the destination as it was (or
// absent) and nothing beside it.
TEST_P(InjectedFaultTest, IsReportedAndNothingIsLost) {
    const InjectedFault& row = GetParam();
    UseSource(row.source());
    const std::string full = Expected(Contents(source_));
    const FileState before = FileState::Of(source_);
    const std::string log = dir_ / "fault.log";
    const std::string otherLink = dir_ / "other-link.sub";

    auto run = [&](const std::string& who, bool existing, auto start) {
        SCOPED_TRACE(who + (existing ? ", existing destination" : ", new destination"));
        unlink(dest_.c_str());
        unlink(otherLink.c_str());
        unlink(log.c_str());
        if (existing) WriteFile(dest_, "old destination\r\n");
        if (row.hardLinked) {
            EXPECT_EQ(link(dest_.c_str(), otherLink.c_str()), 0);
        }
        const FileState destBefore = FileState::Of(dest_);
        const auto listing = Listing(dir_.path());
        std::vector<std::string> env = row.env;
        env.push_back(std::string("LD_PRELOAD=") + TEMPIRO_FAULT_SHIM_PATH);
        env.push_back("TEMPIRO_FAULT_FILE=" + (row.aim == Aim::Source ? source_ : "@written"));
        env.push_back("TEMPIRO_FAULT_LOG=" + log);
        const ProcessResult result = start(env);
        EXPECT_NE(Contents(log).find(row.note), std::string::npos)
            << "the fault was never injected";
        unlink(log.c_str());
        ExpectSourceUntouched(before);
        if (row.status == ConvertStatus::Converted) {
            EXPECT_EQ(Contents(dest_), full);
        } else {
            EXPECT_EQ(FileState::Of(dest_), destBefore) << "the destination was changed";
            EXPECT_EQ(Listing(dir_.path()), listing) << "a file was left beside the destination";
        }
        return result;
    };

    for (const bool existing : {false, true}) {
        if (row.hardLinked && !existing) continue;
        const ProcessResult driver =
            run("ConvertFile", existing, [&](auto& env) { return RunDriver(source_, dest_, env); });
        const DriverReport report = ParseReport(driver.out);
        EXPECT_EQ(report.status, static_cast<int>(row.status)) << driver.out << driver.err;
        EXPECT_EQ(report.error, row.error);
        if (row.status == ConvertStatus::ReadFailed) {
            EXPECT_EQ(report.path, source_);
        }
        if (row.status == ConvertStatus::WriteFailed) {
            EXPECT_EQ(report.path, dest_);
        }
        if (row.status == ConvertStatus::OutOfMemory) {
            EXPECT_EQ(report.path, "");
        }

        const ProcessResult cli =
            run("tempiro-cli", existing, [&](auto& env) { return RunCli(source_, dest_, env); });
        EXPECT_EQ(cli.exitCode, row.status == ConvertStatus::Converted ? 0 : kCliFailed) << cli.err;
        if (row.status != ConvertStatus::Converted) {
            EXPECT_NE(cli.err.find(std::strerror(row.error)), std::string::npos) << cli.err;
        }
        if (row.status == ConvertStatus::OutOfMemory) {
            EXPECT_EQ(cli.err, "tempiro-cli: cannot convert '" + source_ +
                                   "': " + std::strerror(ENOMEM) + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shim, InjectedFaultTest, testing::ValuesIn(kInjected), RowName{});

// A destination the run creates is written from empty: nothing is truncated
// (on ext4 truncating a fresh file costs a write-back at close), and so a
// failing ftruncate cannot stop the run.
TEST_F(FaultTest, NewDestinationIsNeverTruncated) {
    const FileState before = FileState::Of(source_);
    const std::string log = dir_ / "fault.log";
    const std::vector<std::string> env = {std::string("LD_PRELOAD=") + TEMPIRO_FAULT_SHIM_PATH,
                                          "TEMPIRO_FAULT_FILE=@written", "TEMPIRO_FAULT_LOG=" + log,
                                          "TEMPIRO_FAULT_FTRUNCATE_EIO=1"};
    const std::string expected = Expected(Contents(source_));

    const DriverReport report = ParseReport(RunDriver(source_, dest_, env).out);
    EXPECT_EQ(report.status, static_cast<int>(ConvertStatus::Converted));
    EXPECT_EQ(Contents(dest_), expected);
    ASSERT_EQ(unlink(dest_.c_str()), 0);

    const ProcessResult cli = RunCli(source_, dest_, env);
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    EXPECT_EQ(Contents(dest_), expected);
    EXPECT_EQ(Contents(log), "") << "something was truncated";
    ExpectSourceUntouched(before);
}

// --- Locks held by another process --------------------------------------------

TEST_F(FaultTest, LockedSourceIsRefused) {
    LockHolder holder(source_);
    ASSERT_TRUE(holder.locked());
    ExpectBothRefuseAndKeep(source_, dest_, ConvertStatus::SourceOpenFailed);
}

TEST_F(FaultTest, LockedDestinationIsRefusedAndKept) {
    WriteFile(dest_, "someone else's file\r\n");
    LockHolder holder(dest_);
    ASSERT_TRUE(holder.locked());
    ExpectBothRefuseAndKeep(source_, dest_, ConvertStatus::DestOpenFailed);
}

// --- A destination that even root may not write --------------------------------

class ImmutableTest : public FaultTest {
protected:
    void TearDown() override {
        for (const auto& path : flagged_) SetImmutable(path, false);
    }
    void MakeImmutable(const std::string& path) {
        if (!SetImmutable(path, true))
            GTEST_SKIP() << "chattr +i is not possible here: " << std::strerror(errno);
        flagged_.push_back(path);
    }
    std::vector<std::string> flagged_;
};

TEST_F(ImmutableTest, ImmutableDestinationIsRefusedAndKept) {
    WriteFile(dest_, "keep me\r\n");
    MakeImmutable(dest_);
    if (IsSkipped()) return;
    ExpectBothRefuseAndKeep(source_, dest_, ConvertStatus::DestOpenFailed);
}

TEST_F(ImmutableTest, ImmutableFolderGetsNoNewFile) {
    const std::string folder = dir_ / "sealed";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    MakeImmutable(folder);
    if (IsSkipped()) return;
    ExpectBothRefuseAndKeep(source_, folder + "/out.sub", ConvertStatus::DestOpenFailed);
}

// Root without its right to override file permissions: a read-only file and a
// read-only folder are then what they say.
TEST_F(FaultTest, ReadOnlyDestinationWithoutRootOverride) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    const std::vector<std::string> dropRights = {"/usr/bin/setpriv", "--bounding-set",
                                                 "-dac_override,-dac_read_search,-fowner", "--"};
    WriteFile(dest_, "read-only\r\n");
    ASSERT_EQ(chmod(dest_.c_str(), 0444), 0);
    const std::string folder = dir_ / "read-only";
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
    const FileState source = FileState::Of(source_);
    const FileState dest = FileState::Of(dest_);

    for (const std::string& target : {dest_, folder + "/new.sub"}) {
        SCOPED_TRACE(target);
        std::vector<std::string> driver = dropRights;
        driver.insert(driver.end(), {TEMPIRO_FAULT_DRIVER_PATH, source_, target});
        const ProcessResult run = RunProcess(driver);
        if (run.exitCode == 1 && run.err.find("setpriv") != std::string::npos)
            GTEST_SKIP() << "setpriv cannot drop rights here: " << run.err;
        EXPECT_EQ(ParseReport(run.out).status, static_cast<int>(ConvertStatus::DestOpenFailed))
            << run.out << run.err;
        EXPECT_EQ(ParseReport(run.out).error, EACCES);

        std::vector<std::string> cli = dropRights;
        cli.insert(cli.end(), {TEMPIRO_CLI_PATH, "--encoding", "UTF-8", source_, target});
        const ProcessResult result = RunProcess(cli);
        EXPECT_EQ(result.exitCode, kCliFailed) << result.err;
        EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    }
    EXPECT_EQ(FileState::Of(dest_), dest);
    EXPECT_FALSE(Exists(folder + "/new.sub"));
    ExpectSourceUntouched(source);
}

// --- A file-size limit ----------------------------------------------------------

// A write beyond the limit fails with EFBIG and is reported like any failed
// write, whether the caller ignores SIGXFSZ or leaves it at its default (which
// would end the program with no word), on a folder with unnamed files and on
// one where the output goes into a named file.
TEST_F(FaultTest, FileSizeLimitFailsTheWrite) {
    UseSource(Subtitles(1 << 20));
    const FileState before = FileState::Of(source_);
    constexpr rlim_t kLimit = 64 << 10;
    struct Row {
        const char* name;
        bool ignoredByCaller;
        bool onFuse;
    };
    const Row rows[] = {{"SIGXFSZ ignored by the caller", true, false},
                        {"SIGXFSZ at its default", false, false},
                        {"SIGXFSZ at its default, on FUSE", false, true}};
    const std::string backing = dir_ / "folder";
    const std::string view = dir_ / "view";
    ASSERT_EQ(mkdir(backing.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(view.c_str(), 0755), 0);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<FuseView> fuse;
        if (row.onFuse) {
            fuse.emplace(backing, view);
            if (fuse->unavailable()) {
                std::printf("skipped on FUSE: %s\n", fuse->unavailable()->c_str());
                continue;
            }
        }
        const std::string folder = row.onFuse ? view : backing;
        const std::string dest = folder + "/dest.sub";
        // The limit (and the ignored signal) are set in the child only, just
        // before the program starts; both carry over into it.
        const auto limit = [&row] {
            const rlimit size{kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &size);
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            if (row.ignoredByCaller) signal(SIGXFSZ, SIG_IGN);
        };
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "existing destination" : "new destination");
            unlink(dest.c_str());
            if (existing) WriteFile(dest, "the previous file\r\n");
            const FileState destBefore = FileState::Of(dest);
            const auto listing = Listing(folder);

            const ProcessResult driver = RunDriver(source_, dest, {}, limit);
            const DriverReport report = ParseReport(driver.out);
            EXPECT_EQ(report.status, static_cast<int>(ConvertStatus::WriteFailed)) << driver.err;
            EXPECT_EQ(report.error, EFBIG);
            EXPECT_EQ(report.path, dest);
            EXPECT_EQ(FileState::Of(dest), destBefore);
            EXPECT_EQ(Listing(folder), listing);

            const ProcessResult cli = RunCli(source_, dest, {}, limit);
            EXPECT_EQ(cli.exitCode, kCliFailed) << cli.err;
            EXPECT_NE(cli.err.find("File too large"), std::string::npos) << cli.err;
            EXPECT_EQ(FileState::Of(dest), destBefore);
            EXPECT_EQ(Listing(folder), listing);
            EXPECT_EQ(Listing(backing), listing);
            ExpectSourceUntouched(before);
        }
    }
}

}  // namespace
}  // namespace tempiro
