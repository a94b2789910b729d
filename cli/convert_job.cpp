#include "convert_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "fps_header_probe.h"
#include "messages.h"
#include "prefixed_input.h"

namespace tempiro::cli {
namespace {

// The command line shows nothing while a file converts.
class QuietHost final : public ConvertHost {
public:
    void ShowProgress(std::int32_t) override {}
    void ShowProgressUpTo(std::int32_t, std::int32_t) override {}
    void BeginBusy() override {}
    void EndBusy() override {}
};

bool IsStandard(const std::string& name) { return name == "-"; }

// The file behind a name of the command line: "-" is the standard stream.
std::optional<struct stat> StatOf(const std::string& name, int standardFd) {
    struct stat info {};
    const int result = IsStandard(name) ? fstat(standardFd, &info) : stat(name.c_str(), &info);
    if (result != 0) return std::nullopt;
    return info;
}

// Only a regular file can be read and written at once; two views of one pipe
// or terminal are no conflict.
bool SameRegularFile(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a destination was refused when the refusal carries no system error: the
// core refuses a destination that is the source whatever kind of file it is.
bool DestIsSource(const Job& job) {
    const auto source = StatOf(job.source, STDIN_FILENO);
    const auto dest = StatOf(job.dest, STDOUT_FILENO);
    return source && dest && source->st_dev == dest->st_dev && source->st_ino == dest->st_ino;
}

bool Report(const ConvertOutcome& outcome, const Job& job) {
    const std::string reason = Reason(outcome.systemError);
    switch (outcome.status) {
        case ConvertStatus::Converted:
            return true;
        case ConvertStatus::SourceOpenFailed:
            ReportFailure("cannot open source " + SourceName(job.source) + ": " + reason);
            break;
        case ConvertStatus::DestOpenFailed:
            if (DestIsSource(job)) {
                ReportFailure((IsStandard(job.dest) ? "" : "destination ") + DestName(job.dest) +
                              " is the source file itself");
            } else {
                ReportFailure("cannot create destination " + DestName(job.dest) + ": " + reason);
            }
            break;
        case ConvertStatus::ReadFailed:
            ReportFailure("error reading " + SourceName(job.source) + ": " + reason);
            break;
        case ConvertStatus::WriteFailed:
            ReportFailure("error writing " + DestName(job.dest) + ": " + reason);
            break;
    }
    return false;
}

ConvertOutcome Failure(ConvertStatus status, int systemError) {
    ConvertOutcome outcome;
    outcome.status = status;
    outcome.systemError = systemError;
    return outcome;
}

// A descriptor this program opened, closed on every way out; the standard
// streams are borrowed and stay open.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(int fd, bool owned) : fd_(fd), owned_(owned && fd >= 0) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_), owned_(other.owned_) {
        other.owned_ = false;
    }
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { Close(); }
    int get() const { return fd_; }
    // The errno of a failed close, 0 otherwise.
    int Close() {
        const bool wasOwned = std::exchange(owned_, false);
        return wasOwned && close(fd_) != 0 ? errno : 0;
    }

private:
    int fd_ = -1;
    bool owned_ = false;
};

// Opens a named source for the descriptor run the way the core opens one:
// locked, and never a directory.
std::optional<Descriptor> OpenSource(const std::string& name, int& error) {
    if (IsStandard(name)) return Descriptor{STDIN_FILENO, false};
    Descriptor source{open(name.c_str(), O_RDONLY | O_CLOEXEC), true};
    struct stat info {};
    if (source.get() < 0 || fstat(source.get(), &info) != 0) {
        error = errno;
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
        return std::nullopt;
    }
    if (flock(source.get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        return std::nullopt;
    }
    return source;
}

// Opens a named destination without emptying it first, so that a destination
// that is the source (standard input redirected from it) is refused untouched;
// a file made here is removed again when it cannot be used.
std::optional<Descriptor> OpenDest(const std::string& name, const struct stat& sourceInfo,
                                   int& error) {
    if (IsStandard(name)) {
        struct stat info {};
        if (fstat(STDOUT_FILENO, &info) == 0 && SameRegularFile(info, sourceInfo))
            return std::nullopt;
        return Descriptor{STDOUT_FILENO, false};
    }
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) fd = open(name.c_str(), O_WRONLY | O_CLOEXEC);
    Descriptor dest{fd, true};
    struct stat info {};
    const auto fail = [&](int why) {
        error = why;
        dest.Close();
        if (created) unlink(name.c_str());
        return std::nullopt;
    };
    if (fd < 0 || fstat(fd, &info) != 0) return fail(errno);
    if (SameRegularFile(info, sourceInfo)) return fail(0);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno);
    if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) return fail(errno);
    return dest;
}

ConvertOutcome ConvertDescriptors(const Job& job, const RunSettings& settings,
                                  RetimeParams params) {
    int error = 0;
    auto source = OpenSource(job.source, error);
    struct stat sourceInfo {};
    if (!source || fstat(source->get(), &sourceInfo) != 0) {
        return Failure(ConvertStatus::SourceOpenFailed, source ? errno : error);
    }
    auto dest = OpenDest(job.dest, sourceInfo, error);
    if (!dest) return Failure(ConvertStatus::DestOpenFailed, error);

    QuietHost host;
    std::optional<PrefixedInput> prefixed;
    int sourceFd = source->get();
    if (IsStandard(job.source) && settings.readFpsHeader && !settings.sourceRateGiven) {
        std::string head;
        const int headError = ReadHead(sourceFd, head);
        if (const auto rate = RateFromHead(head)) params.sourceFps = *rate;
        prefixed.emplace(sourceFd, std::move(head), headError);
        if (prefixed->fd() < 0)
            return Failure(ConvertStatus::SourceOpenFailed, prefixed->pipeError());
        sourceFd = prefixed->fd();
    }
    ConvertOutcome outcome =
        ConvertStream(sourceFd, dest->get(), job.source, job.dest, params, host, settings.options);
    const int feedError = prefixed ? prefixed->Finish() : 0;
    if (outcome.status == ConvertStatus::Converted && feedError != 0) {
        outcome = Failure(ConvertStatus::ReadFailed, feedError);
    }
    const int closeError = dest->Close();
    if (outcome.status == ConvertStatus::Converted && closeError != 0) {
        outcome = Failure(ConvertStatus::WriteFailed, closeError);
    }
    return outcome;
}

}  // namespace

bool RunJob(const Job& job, const RunSettings& settings) {
    RetimeParams params = settings.params;
    if (settings.readFpsHeader && !settings.sourceRateGiven && !IsStandard(job.source)) {
        if (const auto rate = ReadRateHeader(job.source)) params.sourceFps = *rate;
    }
    if (IsStandard(job.source) || IsStandard(job.dest)) {
        return Report(ConvertDescriptors(job, settings, params), job);
    }
    QuietHost host;
    return Report(ConvertFile(job.source, job.dest, params, host, settings.options), job);
}

}  // namespace tempiro::cli
