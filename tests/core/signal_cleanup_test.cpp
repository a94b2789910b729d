// What a signal does to a run's named file, in a forked child that stands for
// the program: the file goes and the process ends by that signal, whichever
// thread the signal reaches, and a signal that comes while the file is being
// named waits for the hold to end. SIGXFSZ ends the process again once the
// run is over.

#include "signal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "convert_file.h"
#include "recording_host.h"
#include "temp_dir.h"

namespace tempiro {
namespace {

using namespace test_support;

// Runs `body` in a forked child with standard error to /dev/null; returns the
// wait status and what the child wrote to `report` before it ended.
struct ChildEnd {
    int status = -1;
    std::string reported;
};

template <typename Body>
ChildEnd InChild(Body body) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        body(report[1]);
        _exit(0);
    }
    close(report[1]);
    ChildEnd end;
    char byte;
    while (read(report[0], &byte, 1) == 1) end.reported += byte;
    close(report[0]);
    waitpid(child, &end.status, 0);
    return end;
}

void Report(int fd, char what) {
    if (write(fd, &what, 1) != 1) _exit(100);
}

struct HoldCase {
    const char* name;
    bool held;             // the signal comes while the signals are held
    bool otherThread;      // it reaches a thread other than the one that holds
    const char* reported;  // 'r' registered, 's' signal sent, 'e' hold ended
};

TEST(SignalCleanup, RemovesTheFileInWhicheverThreadTheSignalLands) {
    const HoldCase rows[] = {
        {"not held, this thread", false, false, "r"},
        {"not held, another thread", false, true, "r"},
        {"held, this thread", true, false, "rs"},
        {"held, another thread", true, true, "rs"},
    };
    for (const HoldCase& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string file = dir / ".dest.sub.abcdef";
        const ChildEnd end = InChild([&](int report) {
            const RunSignals run;
            const int folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            std::optional<SignalsHeld> held;
            held.emplace();
            const int fd = openat(folder, ".dest.sub.abcdef", O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) _exit(101);
            pending_temp::Register(folder, ".dest.sub.abcdef");
            if (!row.held) held.reset();
            Report(report, 'r');
            if (row.otherThread) {
                std::thread([] { pthread_kill(pthread_self(), SIGUSR1); }).join();
            } else {
                pthread_kill(pthread_self(), SIGUSR1);
            }
            Report(report, 's');
            // Still held: the file must be there until the hold ends.
            struct stat status {};
            if (fstatat(folder, ".dest.sub.abcdef", &status, 0) != 0) _exit(102);
            held.reset();
            Report(report, 'e');
        });
        EXPECT_EQ(end.reported, row.reported);
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGUSR1)
            << "wait status " << end.status;
        EXPECT_NE(access(file.c_str(), F_OK), 0) << "the file was left";
    }
}

// A run ignores SIGXFSZ while it lasts (its writes fail with EFBIG); after it,
// a write beyond the limit ends the process as it did before the run.
TEST(SignalCleanup, FileSizeSignalEndsTheProcessAgainAfterTheRun) {
    TempDir dir;
    WriteFile(dir / "source.sub", "{1}{2}a line\n");
    const ChildEnd end = InChild([&](int report) {
        RecordingHost host;
        const ConvertOutcome outcome =
            ConvertFile(dir / "source.sub", dir / "dest.sub", RetimeParams{}, host);
        if (outcome.status != ConvertStatus::Converted) _exit(101);
        const rlimit size{16, 16};
        setrlimit(RLIMIT_FSIZE, &size);
        Report(report, 'c');
        const int fd = open((dir / "big").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const char bytes[64] = {};
        // The first write stops short at the limit; the next one is beyond it.
        for (int i = 0; i < 2; ++i)
            if (write(fd, bytes, sizeof bytes) < 0) Report(report, 'w');
    });
    EXPECT_EQ(end.reported, "c");
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGXFSZ)
        << "wait status " << end.status;
}

}  // namespace
}  // namespace tempiro
