// Destinations that cannot be replaced and are written where they are, each
// known before the run: a mount point, a file in an append-only folder, and a
// file named through a descriptor of the process (/dev/stdout). What the
// shell, the container or the folder holds afterwards is the test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <set>
#include <string>
#include <vector>

#include "destination_support.h"
#include "folder_state.h"

namespace tempiro {
namespace {

using namespace test_support;
using test_support::PrintTo;

// --- A mount point ------------------------------------------------------------

struct MountCase {
    std::string name;
    bool ownFileSystem;  // the mounted file lives on a tmpfs of its own, else beside the mount
};

class MountPointTest : public testing::TestWithParam<MountCase> {};

// A single file mounted over the destination's name, as a container's volume
// is (-v ./x.sub:/data/x.sub): the same device as its folder when it comes
// from the same file system, so only the mount itself tells. Nothing can be
// renamed over it; the mounted file takes the output in place.
TEST_P(MountPointTest, MountedFileTakesTheOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    if (auto why = UsePrivateMounts()) GTEST_SKIP() << "no mount namespace of our own: " << *why;
    TempDir dir;
    const std::string volume = dir / "volume";
    const std::string container = dir / "container";
    ASSERT_EQ(mkdir(volume.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(container.c_str(), 0755), 0);
    struct Unmount {
        std::vector<std::string> points;
        ~Unmount() {
            for (auto at = points.rbegin(); at != points.rend(); ++at)
                umount2(at->c_str(), MNT_DETACH);
        }
    } mounts;
    if (GetParam().ownFileSystem) {
        if (mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=4m") != 0)
            GTEST_SKIP() << "no tmpfs here: " << std::strerror(errno);
        mounts.points.push_back(volume);
    }
    const std::string source = dir / "source.sub";
    const std::string mounted = volume + "/x.sub";
    const std::string dest = container + "/x.sub";
    WriteFile(source, Subtitles(64 << 10));
    WriteFile(mounted, "the previous file\r\n");
    ASSERT_EQ(chmod(mounted.c_str(), 0640), 0);
    WriteFile(dest, "");
    ASSERT_EQ(mount(mounted.c_str(), dest.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    mounts.points.push_back(dest);
    const ino_t inode = StatOf(mounted).st_ino;
    const std::string expected = Expected(Contents(source));
    BothConvert(source, dest, [&] {
        EXPECT_EQ(Contents(dest), expected);
        EXPECT_EQ(Contents(mounted), expected);
        EXPECT_EQ(StatOf(mounted).st_ino, inode);
        EXPECT_EQ(StatOf(mounted).st_mode & 07777, 0640u);
        EXPECT_EQ(Listing(container), (std::set<std::string>{"x.sub"}));
        EXPECT_EQ(Listing(volume), (std::set<std::string>{"x.sub"}));
    });
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountPointTest,
                         testing::Values(MountCase{"FromTheSameFileSystem", false},
                                         MountCase{"FromAnotherFileSystem", true}),
                         RowName{});

// --- An append-only folder ----------------------------------------------------

struct AppendCase {
    std::string name;
    bool existing;      // the destination is there before the run
    bool unnamedFiles;  // false: the file system has no unnamed files (the shim says so)
    bool fails;         // the run fails part-way: a file size limit it writes past
};

std::vector<AppendCase> AppendCases() {
    std::vector<AppendCase> cases;
    for (const bool fails : {false, true}) {
        for (const bool existing : {true, false}) {
            for (const bool unnamed : {true, false}) {
                cases.push_back({std::string(existing ? "Existing" : "New") +
                                     (unnamed ? "" : "WithoutUnnamedFiles") +
                                     (fails ? "RunFails" : ""),
                                 existing, unnamed, fails});
            }
        }
    }
    return cases;
}

class AppendOnlyFolderTest : public testing::TestWithParam<AppendCase> {};

// chattr +a on a folder lets names be added and never removed or replaced: a
// hidden file linked in there would stay for good. An existing destination is
// written in place; a new one gets its name directly. Nothing else is ever
// made in the folder, whether the run succeeds or fails.
TEST_P(AppendOnlyFolderTest, NothingBesideTheDestination) {
    const AppendCase& row = GetParam();
    TempDir dir;
    const std::string folder = dir / "log";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string source = dir / "source.sub";
    const std::string dest = folder + "/dest.sub";
    WriteFile(source, Subtitles(256 << 10));
    const std::string expected = Expected(Contents(source));
    std::vector<std::string> env;
    if (!row.unnamedFiles) {
        env = {std::string("LD_PRELOAD=") + TEMPIRO_FAULT_SHIM_PATH, "TEMPIRO_FAULT_NO_TMPFILE=1"};
    }
    const auto limit = [fails = row.fails] {
        if (!fails) return;
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        const rlimit size{64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &size);
    };
    for (const bool viaCli : {false, true}) {
        SCOPED_TRACE(viaCli ? "tempiro-cli" : "ConvertFile");
        if (row.existing) {
            WriteFile(dest, "the previous file\r\n");
            ASSERT_EQ(chmod(dest.c_str(), 0604), 0);
        }
        const ino_t inode = StatOf(dest).st_ino;
        ProcessResult run;
        {
            const FlagHeld appendOnly(folder, FS_APPEND_FL);
            if (!appendOnly.held())
                GTEST_SKIP() << "no append-only folders here: " << appendOnly.why();
            run = viaCli ? RunCli(source, dest, env, limit) : RunDriver(source, dest, env, limit);
        }
        const bool named = row.existing || !row.unnamedFiles || !row.fails;
        EXPECT_EQ(Listing(folder),
                  named ? std::set<std::string>{"dest.sub"} : std::set<std::string>{})
            << "something was left beside the destination";
        if (row.fails) {
            EXPECT_NE(run.exitCode, 0);
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            EXPECT_EQ(Contents(dest), expected);
        }
        if (row.existing) {
            EXPECT_EQ(StatOf(dest).st_ino, inode) << "replaced, not written in place";
            EXPECT_EQ(StatOf(dest).st_mode & 07777, 0604u);
        }
        unlink(dest.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(AppendOnly, AppendOnlyFolderTest, testing::ValuesIn(AppendCases()),
                         RowName{});

// --- A descriptor named as a file ---------------------------------------------

struct DescriptorCase {
    std::string name;
    std::string path;  // the destination as the command line names it
    int fd;            // the descriptor it names
    bool append;       // opened by the shell to append (>>), else to write (>)
};

std::vector<DescriptorCase> DescriptorCases() {
    struct Named {
        const char* name;
        const char* path;
        int fd;
    };
    const Named named[] = {
        {"DevStdout", "/dev/stdout", 1},
        {"DevFd1", "/dev/fd/1", 1},
        {"ProcSelfFd1", "/proc/self/fd/1", 1},
        {"DevStderr", "/dev/stderr", 2},
        {"DevFd3", "/dev/fd/3", 3},
        {"ProcSelfFd3", "/proc/self/fd/3", 3},
    };
    std::vector<DescriptorCase> cases;
    for (const Named& one : named) {
        for (const bool append : {false, true}) {
            cases.push_back(
                {std::string(one.name) + (append ? "Appended" : "BetweenHeaderAndFooter"), one.path,
                 one.fd, append});
        }
    }
    return cases;
}

class DescriptorNameTest : public testing::TestWithParam<DescriptorCase> {};

// What a shell user writes: `{ echo HEADER; tempiro-cli in.sub /dev/stdout;
// echo FOOTER; } > out.txt`, or `tempiro-cli in.sub /dev/stdout >> log.txt`.
// The output goes where the descriptor stands, between the shell's lines or
// after the log's, and the file stays the one the shell opened.
TEST_P(DescriptorNameTest, WrittenWhereTheDescriptorStands) {
    const DescriptorCase& row = GetParam();
    TempDir dir;
    const std::string source = dir / "in.sub";
    const std::string out = dir / "out.txt";
    WriteFile(source, Subtitles(16 << 10));
    const std::string expected = Expected(Contents(source));
    const std::string fd = std::to_string(row.fd);
    std::string script;
    if (row.append) {
        WriteFile(out, "LOG\n");
        script = "exec " + fd + ">>\"$1\"; ";
    } else {
        script = "exec " + fd + ">\"$1\"; echo HEADER >&" + fd + "; ";
    }
    script += "\"$0\" --from 29.97 --to 23.976 --encoding UTF-8 \"$2\" \"$3\" || exit; ";
    if (!row.append) script += "echo FOOTER >&" + fd;
    const ino_t inode = StatOf(out).st_ino;
    const ProcessResult run =
        RunProcess({"/bin/sh", "-c", script, TEMPIRO_CLI_PATH, out, source, row.path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Contents(out), row.append ? "LOG\n" + expected : "HEADER\n" + expected + "FOOTER\n");
    if (row.append) {
        EXPECT_EQ(StatOf(out).st_ino, inode) << "the log was replaced";
    }
    EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"in.sub", "out.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Destinations, DescriptorNameTest, testing::ValuesIn(DescriptorCases()),
                         RowName{});

// `{ read first; tempiro-cli /dev/stdin out.sub; } < in.sub`: the source is
// read from where the shell left standard input, after its first line.
TEST(DescriptorNameSource, ReadFromWhereStandardInputStands) {
    TempDir dir;
    const std::string source = dir / "in.sub";
    const std::string rest = Subtitles(16 << 10, 7);
    WriteFile(source, "{0}{25}read by the shell\n" + rest);
    const FileState before = FileState::Of(source);
    for (const char* path : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(path);
        const std::string dest = dir / "out.sub";
        Invocation call;
        call.args = {"-c",
                     "read first; \"$0\" --from 29.97 --to 23.976 --encoding UTF-8 \"$1\" \"$2\"",
                     TEMPIRO_CLI_PATH, path, dest};
        call.stdinPath = source;
        const ProcessResult run = RunProcess("/bin/sh", call);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Contents(dest), Expected(rest));
        EXPECT_EQ(FileState::Of(source), before);
        unlink(dest.c_str());
    }
}

}  // namespace
}  // namespace tempiro
