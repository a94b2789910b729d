#include "convert_file.h"

#include <fcntl.h>     // open
#include <sys/file.h>  // flock
#include <sys/stat.h>
#include <unistd.h>  // close, ftruncate, unlink

#include <cerrno>

#include "convert_engine.h"
#include "full_path.h"

namespace tempiro {
namespace {

ConvertOutcome Failure(ConvertStatus status, std::string path, int error) {
    ConvertOutcome outcome;
    outcome.status = status;
    outcome.path = std::move(path);
    outcome.systemError = error;
    return outcome;
}

// A failed read names the source, a failed write the destination.
ConvertOutcome RunOutcome(const EngineResult& run, const std::string& sourceName,
                          const std::string& destName) {
    ConvertOutcome outcome;
    switch (run.status) {
        case ConvertStatus::ReadFailed:
            outcome = Failure(run.status, sourceName, run.error);
            break;
        case ConvertStatus::WriteFailed:
            outcome = Failure(run.status, destName, run.error);
            break;
        default:
            break;
    }
    outcome.statistics = run.statistics;
    return outcome;
}

// Takes an exclusive advisory lock without waiting. Only another holder is a
// refusal: a file system that cannot lock at all does not stop the run. Only
// regular files are locked: a device such as /dev/null is shared by every
// process, and a lock someone else holds on it says nothing about our files.
bool LockExclusively(int fd, const struct stat& status, int& error) {
    if (!S_ISREG(status.st_mode)) return true;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno != EWOULDBLOCK) return true;
    error = errno;
    return false;
}

struct OpenedSource {
    int fd = -1;
    struct stat status {};
    int error = 0;
};

OpenedSource OpenSource(const std::string& path) {
    OpenedSource source;
    source.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source.fd < 0) {
        source.error = errno;
        return source;
    }
    if (fstat(source.fd, &source.status) != 0 || S_ISDIR(source.status.st_mode) ||
        !LockExclusively(source.fd, source.status, source.error)) {
        if (source.error == 0) source.error = S_ISDIR(source.status.st_mode) ? EISDIR : errno;
        close(source.fd);
        source.fd = -1;
    }
    return source;
}

struct OpenedDest {
    int fd = -1;
    int error = 0;
    bool isSource = false;
};

// Opens the destination without emptying it, so that a destination that turns
// out to be the source file under another name is refused before any byte of
// it is lost. Only then is it locked and emptied. A file this call created is
// removed again when a later step fails.
OpenedDest OpenDestination(const std::string& path, const struct stat& source) {
    OpenedDest dest;
    bool created = false;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL: a dangling link is not written through.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST) errno = ENOENT;
        created = fd >= 0;
    }
    if (fd < 0) {
        dest.error = errno;
        return dest;
    }

    struct stat status {};
    bool usable = fstat(fd, &status) == 0;
    if (!usable) {
        dest.error = errno;
    } else if (status.st_dev == source.st_dev && status.st_ino == source.st_ino) {
        dest.isSource = true;
        usable = false;
    } else if (!LockExclusively(fd, status, dest.error)) {
        usable = false;
    } else if (S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
        dest.error = errno;
        usable = false;
    }
    if (!usable) {
        close(fd);
        if (created) unlink(path.c_str());
        return dest;
    }
    dest.fd = fd;
    return dest;
}

}  // namespace

ConvertOutcome ConvertFile(const std::string& sourcePath, const std::string& destPath,
                           const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options) {
    const OpenedSource source = OpenSource(sourcePath);
    if (source.fd < 0) return Failure(ConvertStatus::SourceOpenFailed, {}, source.error);
    const std::string sourceFullPath = FullPath(sourcePath);

    const OpenedDest dest = OpenDestination(destPath, source.status);
    if (dest.fd < 0) {
        close(source.fd);
        ConvertOutcome outcome = Failure(ConvertStatus::DestOpenFailed, {}, dest.error);
        outcome.destIsSource = dest.isSource;
        return outcome;
    }
    const std::string destFullPath = FullPath(destPath);

    host.BeginBusy();
    EngineResult run = ConvertBytes(source.fd, dest.fd, params, host, options);
    // Closing is the last chance for the system to report a failed write.
    if (close(dest.fd) != 0 && errno != EINTR && run.status == ConvertStatus::Converted) {
        run.status = ConvertStatus::WriteFailed;
        run.error = errno;
    }
    host.EndBusy();
    close(source.fd);

    return RunOutcome(run, sourceFullPath, destFullPath);
}

ConvertOutcome ConvertStream(int sourceFd, int destFd, const std::string& sourceName,
                             const std::string& destName, const RetimeParams& params,
                             ConvertHost& host, const ConvertOptions& options) {
    host.BeginBusy();
    const EngineResult run = ConvertBytes(sourceFd, destFd, params, host, options);
    host.EndBusy();
    return RunOutcome(run, sourceName, destName);
}

}  // namespace tempiro
