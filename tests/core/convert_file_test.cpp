/*
 * Tests ConvertFile on paths and Convert on descriptors. Each run reads a subtitle source, scales
 * the brace-enclosed numbers from one rate to another and writes lines ending in CR LF, reporting
 * to a RecordingHost whose recorded calls the tests check. The cases cover line ends, the
 * byte-order mark, Ctrl-Z and long lines. They also cover failures to open, read or write, where
 * the errno and full path come back in the ConvertOutcome, and a destination that is the source
 * under another name. Files locked by another process, a host that runs out of memory, and paths
 * that name the process's own descriptors are covered as well.
 */
#include "convert_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "folder_state.h"
#include "lock_holder.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using test_support::LockHolder;
using test_support::ReadFile;
using test_support::RecordingHost;
using test_support::TempDir;
using test_support::WriteFile;
using Calls = std::vector<std::string>;

// These rates scale every number by 23.976 / 29.97 = 0.8, so {100}{200} becomes {80}{160} and
// {300}{400} becomes {240}{320}.
constexpr RetimeParams kNtscToFilm{29.97, 23.976, 0};

// Keeps the host's recorded calls past the end of the run, so a test can check both the outcome
// and the progress calls.
struct RunResult {
    ConvertOutcome outcome;
    Calls calls;
};

RunResult Convert(const std::string& source, const std::string& dest,
                  const RetimeParams& params = kNtscToFilm, const ConvertOptions& options = {}) {
    // A fresh host for each run, so the calls hold only this run's progress.
    RecordingHost host;
    ConvertOutcome outcome = ConvertFile(source, dest, params, host, options);
    return {outcome, host.calls};
}

struct ContentCase {
    const char* name;
    std::string source;
    std::string expected;
};

TEST(ConvertFile, CutsRetimesAndWritesLines) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string longText(300, 'x');
    const std::string hugeText(3 << 20, 'y');  // spans several read blocks
    // Without rounding, numbers are cut down to whole ones: in the byte-order mark case {1}{2}
    // gives 0.8 and 1.6, written as {0}{1}. Every output line ends in CR LF, even a last line that
    // had no line end, and everything from Ctrl-Z on is dropped.
    const ContentCase cases[] = {
        {"empty source", "", ""},
        {"LF and CR LF end lines alike", "{100}{200}a\n{300}{400}b\r\n",
         "{80}{160}a\r\n{240}{320}b\r\n"},
        {"last line without line end", "{100}{200}a\n{300}{400}b", "{80}{160}a\r\n{240}{320}b\r\n"},
        {"empty lines are copied and the run goes on", "{100}{200}a\n\n{300}{400}b\n",
         "{80}{160}a\r\n\r\n{240}{320}b\r\n"},
        {"an empty first line does not end the run", "\n{100}{200}a\n", "\r\n{80}{160}a\r\n"},
        {"a line of spaces goes through", "   \n", "   \r\n"},
        {"Ctrl-Z ends the input", "{100}{200}a\n{300}{400}b\x1A{500}{600}c\n",
         "{80}{160}a\r\n{240}{320}b\r\n"},
        {"Ctrl-Z alone", "\x1A", ""},
        {"lone CR is data", "{100}{200}a\rb\n", "{80}{160}a\rb\r\n"},
        {"only one CR goes with the LF", "{100}{200}a\r\r\n", "{80}{160}a\r\r\n"},
        {"zero bytes are data", std::string("{100}{200}a\0b\n\0\n", 15),
         std::string("{80}{160}a\0b\r\n\0\r\n", 17)},
        {"byte-order mark kept, first line retimed", bom + "{100}{200}a\n{300}{400}b\n",
         bom + "{80}{160}a\r\n{240}{320}b\r\n"},
        {"byte-order mark only at the very start", "{1}{2}\n" + bom + "{100}{200}a\n",
         "{0}{1}\r\n" + bom + "{100}{200}a\r\n"},
        {"300-byte line", "{100}{200}" + longText + "\n", "{80}{160}" + longText + "\r\n"},
        {"line longer than a read block", "{100}{200}" + hugeText + "\n{300}{400}\n",
         "{80}{160}" + hugeText + "\r\n{240}{320}\r\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        WriteFile(dir / "in.sub", row.source);
        const RunResult run = Convert(dir / "in.sub", dir / "out.sub");
        EXPECT_EQ(run.outcome.status, ConvertStatus::Converted);
        EXPECT_EQ(ReadFile(dir / "out.sub"), row.expected);
        // The source must come back byte for byte after each run.
        EXPECT_EQ(ReadFile(dir / "in.sub"), row.source);
    }
}

// Three lines, one of them empty, give three progress values, 2, 3 and 4, between begin and end.
// An empty source still opens and closes the bracket, with nothing between.
TEST(ConvertFile, ReportsEveryLineBetweenBusyCalls) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{1}{2}a\n\n{3}{4}b\n");
    EXPECT_EQ(Convert(dir / "in.sub", dir / "out.sub").calls,
              (Calls{"begin", "2", "3", "4", "end"}));
    WriteFile(dir / "empty.sub", "");
    EXPECT_EQ(Convert(dir / "empty.sub", dir / "out.sub").calls, (Calls{"begin", "end"}));
}

TEST(ConvertFile, OverwritesAnExistingDestination) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    WriteFile(dir / "out.sub", std::string(10000, 'z'));
    EXPECT_EQ(Convert(dir / "in.sub", dir / "out.sub").outcome.status, ConvertStatus::Converted);
    // None of the 10000 old bytes survives after the 12 new ones.
    EXPECT_EQ(ReadFile(dir / "out.sub"), "{80}{160}a\r\n");
}

// A {1}{1} line holding the source rate is rewritten to the target rate instead of being scaled.
// The subtitle below comes out as 145 × 0.8 = 116 and 290 × 0.8 = 232.
TEST(ConvertFile, RoundsOnRequestAndRewritesTheRateLine) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{1}{1}29.970\n{145}{290}a\n");
    ConvertOptions options;
    options.rounding = Rounding::Nearest;
    EXPECT_EQ(Convert(dir / "in.sub", dir / "out.sub", kNtscToFilm, options).outcome.status,
              ConvertStatus::Converted);
    EXPECT_EQ(ReadFile(dir / "out.sub"), "{1}{1}23.976\r\n{116}{232}a\r\n");
}

struct OpenFailureCase {
    const char* name;
    std::string source;
    std::string dest;
    ConvertStatus status;
    int systemError;
};

// Each failed open records no progress call, creates no out.sub and leaves the source as it was.
// The errno of the failing open comes back as systemError.
TEST(ConvertFile, OpenFailuresTouchNothing) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    std::filesystem::create_directory(dir / "folder");
    const OpenFailureCase cases[] = {
        {"missing source", dir / "missing.sub", dir / "out.sub", ConvertStatus::SourceOpenFailed,
         ENOENT},
        {"source is a directory", dir / "folder", dir / "out.sub", ConvertStatus::SourceOpenFailed,
         EISDIR},
        {"destination in a missing folder", dir / "in.sub", dir / "nowhere/out.sub",
         ConvertStatus::DestOpenFailed, ENOENT},
        {"destination is a directory", dir / "in.sub", dir / "folder",
         ConvertStatus::DestOpenFailed, EISDIR},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const RunResult run = Convert(row.source, row.dest);
        EXPECT_EQ(run.outcome.status, row.status);
        EXPECT_EQ(run.outcome.systemError, row.systemError);
        EXPECT_TRUE(run.calls.empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "out.sub"));
        EXPECT_EQ(ReadFile(dir / "in.sub"), "{100}{200}a\n");
    }
}

// Five spellings of the one file are all caught as the source, with destIsSource set: ./a.txt, the
// absolute path, a symbolic link, a hard link and a path through folder/... The hard link shares
// no name with the source, so only the file's identity can catch it.
TEST(ConvertFile, RefusesTheSourceUnderAnotherName) {
    TempDir dir;
    const std::string source = dir / "a.txt";
    const std::string content = "{100}{200}keep me\n";
    WriteFile(source, content);
    std::filesystem::create_symlink(source, dir / "link.txt");
    std::filesystem::create_hard_link(source, dir / "hard.txt");
    std::filesystem::create_directory(dir / "folder");
    const std::string previous = std::filesystem::current_path();
    // The working directory is moved into the temp folder so that the relative source a.txt and
    // ./a.txt resolve there; it is restored afterwards.
    std::filesystem::current_path(dir.path());
    for (const std::string& dest : {std::string("./a.txt"), source, dir / "link.txt",
                                    dir / "hard.txt", dir / "folder/../a.txt"}) {
        SCOPED_TRACE(dest);
        const RunResult run = Convert("a.txt", dest);
        EXPECT_EQ(run.outcome.status, ConvertStatus::DestOpenFailed);
        EXPECT_TRUE(run.outcome.destIsSource);
        EXPECT_EQ(ReadFile(source), content);
    }
    std::filesystem::current_path(previous);
}

// Each LockHolder releases its lock on leaving its block, so the last run shows that the same
// files convert once no one holds them.
TEST(ConvertFile, RefusesFilesLockedByAnotherProcess) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    WriteFile(dir / "out.sub", "busy");
    {
        LockHolder holder(dir / "in.sub");
        ASSERT_TRUE(holder.locked());
        const RunResult run = Convert(dir / "in.sub", dir / "other.sub");
        EXPECT_EQ(run.outcome.status, ConvertStatus::SourceOpenFailed);
        // The locked source fails with EWOULDBLOCK before other.sub is created.
        EXPECT_EQ(run.outcome.systemError, EWOULDBLOCK);
        EXPECT_FALSE(std::filesystem::exists(dir / "other.sub"));
    }
    {
        LockHolder holder(dir / "out.sub");
        ASSERT_TRUE(holder.locked());
        const RunResult run = Convert(dir / "in.sub", dir / "out.sub");
        EXPECT_EQ(run.outcome.status, ConvertStatus::DestOpenFailed);
        EXPECT_EQ(ReadFile(dir / "out.sub"), "busy");
    }
    EXPECT_EQ(Convert(dir / "in.sub", dir / "out.sub").outcome.status, ConvertStatus::Converted);
}

TEST(ConvertFile, FullDiskIsAWriteFailure) {
    TempDir dir;
    // Small output fails only when the last buffer is written out; large output
    // fails part-way.
    for (const std::size_t lines : {1u, 200000u}) {
        SCOPED_TRACE(lines);
        std::string source;
        for (std::size_t i = 0; i < lines; ++i) source += "{100}{200}Some subtitle text\n";
        WriteFile(dir / "in.sub", source);
        const RunResult run = Convert(dir / "in.sub", "/dev/full");
        EXPECT_EQ(run.outcome.status, ConvertStatus::WriteFailed);
        EXPECT_EQ(run.outcome.path, "/dev/full");
        EXPECT_EQ(run.outcome.systemError, ENOSPC);
        // Even on a failed write the busy bracket is closed: the calls open with begin and finish
        // with end.
        EXPECT_EQ(run.calls.front(), "begin");
        EXPECT_EQ(run.calls.back(), "end");
    }
}

TEST(ConvertFile, ReadFailureNamesTheFullSourcePath) {
    // Reading a process's own memory at address 0 fails with EIO.
    TempDir dir;
    const std::string previous = std::filesystem::current_path();
    // The source is given relative to /proc/self, so the reported path must be absolute. It can
    // only be checked by its /proc/ prefix and /mem suffix, because the middle part depends on the
    // process.
    std::filesystem::current_path("/proc/self");
    const RunResult run = Convert("./mem", dir / "out.sub");
    std::filesystem::current_path(previous);
    EXPECT_EQ(run.outcome.status, ConvertStatus::ReadFailed);
    EXPECT_EQ(run.outcome.systemError, EIO);
    EXPECT_EQ(run.outcome.path.rfind("/proc/", 0), 0u) << run.outcome.path;
    EXPECT_EQ(run.outcome.path.substr(run.outcome.path.size() - 4), "/mem");
    // The read fails after the bracket opened, so begin and end are recorded with no progress
    // between them.
    EXPECT_EQ(run.calls, (Calls{"begin", "end"}));
}

TEST(ConvertFile, WriteFailureNamesTheFullDestinationPath) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path("/dev");
    // The file is opened as ./full from /dev, but the outcome must name it /dev/full.
    const RunResult run = Convert(dir / "in.sub", "./full");
    std::filesystem::current_path(previous);
    EXPECT_EQ(run.outcome.status, ConvertStatus::WriteFailed);
    EXPECT_EQ(run.outcome.path, "/dev/full");
}

// A host whose display runs out of memory: the exception does not leave the
// run, which reports running out of memory (naming neither file), closes the
// busy bracket and leaves the previous destination as it was.
class ThrowingHost : public RecordingHost {
public:
    void ShowProgress(std::int32_t) override { throw std::bad_alloc(); }
    void ShowProgressUpTo(std::int32_t, std::int32_t) override { throw std::bad_alloc(); }
};

TEST(ConvertFile, RunningOutOfMemoryInsideTheRunBlamesNoFile) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    WriteFile(dir / "out.sub", "the previous file\r\n");
    ThrowingHost host;
    const ConvertOutcome outcome = ConvertFile(dir / "in.sub", dir / "out.sub", kNtscToFilm, host);
    EXPECT_EQ(outcome.status, ConvertStatus::OutOfMemory);
    EXPECT_EQ(outcome.systemError, ENOMEM);
    EXPECT_EQ(outcome.path, "");
    EXPECT_EQ(host.calls, (Calls{"begin", "end"}));
    EXPECT_EQ(ReadFile(dir / "out.sub"), "the previous file\r\n");
    // Exactly two entries remain, in.sub and out.sub, so no partial or temporary output was left
    // beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

// A failed run into an existing file keeps it; into a new name makes none.
TEST(ConvertFile, FailedReadLeavesTheDestinationAsItWas) {
    TempDir dir;
    WriteFile(dir / "old.sub", "the previous file\r\n");
    // Reading /proc/self/mem fails the run after the bracket opens; the same check runs against an
    // existing file and against a new name.
    for (const std::string& dest : {dir / "old.sub", dir / "new.sub"}) {
        SCOPED_TRACE(dest);
        const RunResult run = Convert("/proc/self/mem", dest);
        EXPECT_EQ(run.outcome.status, ConvertStatus::ReadFailed);
        EXPECT_EQ(run.calls, (Calls{"begin", "end"}));
    }
    EXPECT_EQ(ReadFile(dir / "old.sub"), "the previous file\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "new.sub"));
}

// Descriptors handed to a run are checked before anything is read or
// written: open the right way, not a folder, and not the same file.
TEST(ConvertDescriptors, RefusesUnusableDescriptorsBeforeTouchingAnything) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    WriteFile(dir / "out.sub", "kept\r\n");
    const int in = open((dir / "in.sub").c_str(), O_RDONLY | O_CLOEXEC);
    const int writeOnly = open((dir / "in.sub").c_str(), O_WRONLY | O_CLOEXEC);
    const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int out = open((dir / "out.sub").c_str(), O_WRONLY | O_CLOEXEC);
    const int readOnly = open((dir / "out.sub").c_str(), O_RDONLY | O_CLOEXEC);
    const int closed = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // closed holds a descriptor number that no longer names an open file when the runs use it.
    close(closed);
    struct Case {
        const char* name;
        int source, dest;
        ConvertStatus status;
        int error;
    };
    // writeOnly opens in.sub, the file behind in, so the last case is refused as the same file
    // with systemError 0, since no system call failed.
    const Case cases[] = {
        {"source folder", folder, out, ConvertStatus::SourceOpenFailed, EISDIR},
        {"source write-only", writeOnly, out, ConvertStatus::SourceOpenFailed, EBADF},
        {"source closed", closed, out, ConvertStatus::SourceOpenFailed, EBADF},
        {"destination read-only", in, readOnly, ConvertStatus::DestOpenFailed, EBADF},
        {"destination closed", in, closed, ConvertStatus::DestOpenFailed, EBADF},
        {"destination is the source", in, writeOnly, ConvertStatus::DestOpenFailed, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingHost host;
        const ConvertOutcome outcome =
            Convert(RunFile::Descriptor(row.source, "-"), RunFile::Descriptor(row.dest, "-"),
                    kNtscToFilm, host);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_EQ(outcome.systemError, row.error);
        // Every check happens before the busy bracket opens, so no call is recorded.
        EXPECT_TRUE(host.calls.empty());
    }
    EXPECT_EQ(ReadFile(dir / "out.sub"), "kept\r\n");
    EXPECT_EQ(ReadFile(dir / "in.sub"), "{100}{200}a\n");
    // closed is left out because it was closed already.
    for (const int fd : {in, writeOnly, folder, out, readOnly}) close(fd);
}

TEST(ConvertDescriptors, ConvertsBetweenDescriptors) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    const int in = open((dir / "in.sub").c_str(), O_RDONLY);
    const int out = open((dir / "out.sub").c_str(), O_WRONLY | O_CREAT, 0644);
    RecordingHost host;
    const ConvertOutcome outcome =
        Convert(RunFile::Descriptor(in, "-"), RunFile::Descriptor(out, "-"), kNtscToFilm, host);
    close(in);
    close(out);
    EXPECT_EQ(outcome.status, ConvertStatus::Converted);
    EXPECT_EQ(ReadFile(dir / "out.sub"), "{80}{160}a\r\n");
    // One line gives the single progress value 2, as it does for paths.
    EXPECT_EQ(host.calls, (Calls{"begin", "2", "end"}));
}

// A path naming one of the process's descriptors is that descriptor: written
// after what it already holds, the file behind it kept. Only the names the
// kernel itself gives a descriptor count; anything like them is an ordinary
// path, opened as one.
TEST(ConvertFile, DescriptorNamesAreTheDescriptor) {
    TempDir dir;
    WriteFile(dir / "in.sub", "{100}{200}a\n");
    const int out = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(write(out, "HEAD\n", 5), 5);
    const std::string fd = std::to_string(out);
    struct stat before {};
    ASSERT_EQ(fstat(out, &before), 0);
    struct Case {
        std::string path;
        bool descriptor;
    };
    // Only /dev/fd/N and /proc/self/fd/N with N written exactly as the descriptor's number count.
    // A leading zero, a plus or minus sign or a trailing letter makes an ordinary path that does
    // not exist, so its open fails with ENOENT.
    const Case cases[] = {
        {"/dev/fd/" + fd, true},   {"/proc/self/fd/" + fd, true},  {"/dev/fd/0" + fd, false},
        {"/dev/fd/+" + fd, false}, {"/dev/fd/" + fd + "x", false}, {"/proc/self/fd/-" + fd, false},
    };
    // Each accepted case adds one converted line after HEAD and earlier runs, while a refused one
    // leaves the file as it was.
    std::string expected = "HEAD\n";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.path);
        const RunResult run = Convert(dir / "in.sub", row.path);
        if (row.descriptor) {
            EXPECT_EQ(run.outcome.status, ConvertStatus::Converted);
            expected += "{80}{160}a\r\n";
        } else {
            EXPECT_EQ(run.outcome.status, ConvertStatus::DestOpenFailed);
            EXPECT_EQ(run.outcome.systemError, ENOENT);
        }
        struct stat now {};
        ASSERT_EQ(stat((dir / "out.txt").c_str(), &now), 0);
        // The inode is the same, so the run wrote through the open descriptor instead of replacing
        // the file.
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
    }
    close(out);
    // No file was created for any of the paths, accepted or refused.
    EXPECT_EQ(test_support::Listing(dir.path()), (std::set<std::string>{"in.sub", "out.txt"}));
}

}  // namespace
}  // namespace tempiro
