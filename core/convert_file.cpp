#include "convert_file.h"

#include <fcntl.h>     // open
#include <sys/file.h>  // flock
#include <sys/stat.h>
#include <unistd.h>  // close, ftruncate, unlink

#include <cerrno>
#include <limits>
#include <string_view>

#include "fps_header.h"
#include "full_path.h"
#include "line_reader.h"
#include "line_writer.h"
#include "number_rules.h"
#include "retime.h"

namespace tempiro {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

ConvertOutcome Failure(ConvertStatus status, std::string path, int error) {
    return ConvertOutcome{status, std::move(path), error, false};
}

// A failed read names the source, a failed write the destination.
ConvertOutcome RunOutcome(ConvertStatus status, int error, const std::string& sourceName,
                          const std::string& destName) {
    switch (status) {
        case ConvertStatus::ReadFailed:
            return Failure(status, sourceName, error);
        case ConvertStatus::WriteFailed:
            return Failure(status, destName, error);
        default:
            return ConvertOutcome{};
    }
}

void WriteLine(LineWriter& writer, std::string_view line, const RetimeParams& params,
               const ConvertOptions& options) {
    FramePairText buffer;
    const RetimedHead head = RetimeHead(line, params, options.codePage, options.rounding, buffer);
    if (head.matched) {
        writer.Append(head.frames);
        writer.Append(line.substr(head.restOffset));
    } else {
        writer.Append(line);  // empty lines and any other layout go through unchanged
    }
    writer.EndLine();
}

// The first line may carry a byte-order mark, which stays as it is, and may
// declare the frame rate, which is rewritten rather than retimed.
void WriteFirstLine(LineWriter& writer, std::string_view line, const RetimeParams& params,
                    const ConvertOptions& options) {
    if (line.starts_with(kUtf8ByteOrderMark)) {
        writer.Append(kUtf8ByteOrderMark);
        line.remove_prefix(kUtf8ByteOrderMark.size());
    }
    if (options.rewriteFpsHeader && ReadFpsHeader(line)) {
        writer.Append("{1}{1}");
        writer.Append(FormatShortest15(params.destFps));
        writer.EndLine();
        return;
    }
    WriteLine(writer, line, params, options);
}

// Converts every line; the busy bracket is the caller's. Writes out what it
// converted even when reading fails, so the destination keeps those lines.
ConvertStatus ConvertLines(int sourceFd, int destFd, const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options, int& error) {
    LineReader reader(sourceFd);
    LineWriter writer(destFd);
    std::int32_t lineCounter = 1;
    std::string_view line;
    for (bool first = true; reader.Next(line); first = false) {
        if (lineCounter < std::numeric_limits<std::int32_t>::max()) ++lineCounter;
        host.ShowProgress(lineCounter);
        if (first)
            WriteFirstLine(writer, line, params, options);
        else
            WriteLine(writer, line, params, options);
        if (writer.failed()) break;
    }
    if (reader.error() != 0) {
        writer.Flush();
        error = reader.error();
        return ConvertStatus::ReadFailed;
    }
    if (!writer.Flush()) {
        error = writer.error();
        return ConvertStatus::WriteFailed;
    }
    return ConvertStatus::Converted;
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
    int error = 0;
    ConvertStatus status = ConvertLines(source.fd, dest.fd, params, host, options, error);
    // Closing is the last chance for the system to report a failed write.
    if (close(dest.fd) != 0 && errno != EINTR && status == ConvertStatus::Converted) {
        status = ConvertStatus::WriteFailed;
        error = errno;
    }
    host.EndBusy();
    close(source.fd);

    return RunOutcome(status, error, sourceFullPath, destFullPath);
}

ConvertOutcome ConvertStream(int sourceFd, int destFd, const std::string& sourceName,
                             const std::string& destName, const RetimeParams& params,
                             ConvertHost& host, const ConvertOptions& options) {
    host.BeginBusy();
    int error = 0;
    const ConvertStatus status = ConvertLines(sourceFd, destFd, params, host, options, error);
    host.EndBusy();
    return RunOutcome(status, error, sourceName, destName);
}

}  // namespace tempiro
