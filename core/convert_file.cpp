#include "convert_file.h"

#include <sys/stat.h>
#include <unistd.h>  // STDIN_FILENO

#include <cerrno>
#include <optional>

#include "byte_stream.h"
#include "convert_engine.h"
#include "destination.h"
#include "disk_policy.h"
#include "error_of.h"
#include "full_path.h"
#include "signal_cleanup.h"
#include "unique_fd.h"

namespace tempiro {
namespace {

ConvertOutcome Failure(ConvertStatus status, std::string path, int error) {
    ConvertOutcome outcome;
    outcome.status = status;
    outcome.path = std::move(path);
    outcome.systemError = error;
    return outcome;
}

// One run, from the first check to the last close. The stages' failures are
// values; an exception (memory, from anywhere) is turned into one by Convert.
class Run {
public:
    Run(RunFile source, RunFile dest) : source_(std::move(source)), dest_(std::move(dest)) {}

    // Opening: SourceOpenFailed, DestOpenFailed or DestIsSource, or Converted
    // when the run may start.
    ConvertOutcome Open() {
        // Descriptors first: checking them touches nothing, and no file this
        // run opens can take their numbers before they are known to be open.
        if (source_.fd >= 0) {
            if (const int error = CheckSourceDescriptor(source_.fd, sourceStatus_))
                return Failure(ConvertStatus::SourceOpenFailed, {}, error);
        }
        struct stat destStatus {};
        if (dest_.fd >= 0) {
            if (const int error = CheckDestDescriptor(dest_.fd, destStatus))
                return Failure(ConvertStatus::DestOpenFailed, {}, error);
        }
        if (source_.fd < 0) {
            if (const int error = OpenSource(source_.path, sourceFd_, sourceStatus_))
                return Failure(ConvertStatus::SourceOpenFailed, {}, error);
        }
        stage_ = ConvertStatus::DestOpenFailed;

        const Destination::Opened opened = OpenDestination(destStatus);
        switch (opened.status) {
            case Destination::Status::Ready:
                return {};
            case Destination::Status::IsSource:
                destination_.Abandon();
                return Failure(ConvertStatus::DestIsSource, {}, 0);
            case Destination::Status::Failed:
                break;
        }
        destination_.Abandon();
        return Failure(ConvertStatus::DestOpenFailed, {}, opened.error);
    }

    // Converting: the busy bracket around the bytes and the naming of the
    // new file; the source is closed last.
    ConvertOutcome Convert(const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options) {
        stage_ = ConvertStatus::ReadFailed;
        host.BeginBusy();
        busy_ = &host;
        // A regular file this run opened is read from its start, and its
        // size tells where a short read has found the end.
        FdSource source =
            source_.fd >= 0 || !S_ISREG(sourceStatus_.st_mode)
                ? FdSource(source_.fd >= 0 ? source_.fd : sourceFd_.get())
                : FdSource::OpenedFile(sourceFd_.get(),
                                       static_cast<std::uint64_t>(sourceStatus_.st_size));
        FdSink sink(destination_.fd());
        EngineResult run = ConvertBytes(source, sink, params, host, options);
        if (run.status == ConvertStatus::Converted) {
            if (const int error = destination_.Commit()) {
                run.status = ConvertStatus::WriteFailed;
                run.error = error;
            }
        } else {
            destination_.Abandon();
        }
        busy_ = nullptr;
        host.EndBusy();
        sourceFd_.Close();

        ConvertOutcome outcome;
        if (run.status == ConvertStatus::ReadFailed) {
            outcome = Failure(run.status, NameOf(source_), run.error);
        } else if (run.status == ConvertStatus::WriteFailed) {
            outcome = Failure(run.status, NameOf(dest_), run.error);
        } else if (run.status == ConvertStatus::OutOfMemory) {
            outcome = Failure(run.status, {}, run.error);
        }
        outcome.statistics = run.statistics;
        return outcome;
    }

    // What an exception at the current stage becomes; the busy bracket is
    // closed and the new file dropped.
    ConvertOutcome Failed(int error) {
        destination_.Abandon();
        if (busy_ != nullptr) {
            try {
                std::exchange(busy_, nullptr)->EndBusy();
            } catch (...) {
            }
        }
        if (stage_ == ConvertStatus::ReadFailed && error == ENOMEM)
            return Failure(ConvertStatus::OutOfMemory, {}, error);
        std::string path;
        if (stage_ == ConvertStatus::ReadFailed) path = NameOf(source_);
        return Failure(stage_, std::move(path), error);
    }

private:
    // A descriptor is written where it stands once it is known not to be the
    // source; a path is opened as destination.h describes.
    Destination::Opened OpenDestination(const struct stat& destStatus) {
        if (dest_.fd < 0) {
            const Naming naming = source_.fd < 0 ? Naming::BothByPath : Naming::DescriptorGiven;
            return destination_.Open(dest_.path, sourceStatus_, naming);
        }
        if (IsSameFile(sourceStatus_, destStatus, Naming::DescriptorGiven))
            return {Destination::Status::IsSource};
        destination_.Borrow(dest_.fd);
        if (const int error = LockExclusively(dest_.fd, destStatus))
            return {Destination::Status::Failed, error};
        return {};
    }

    // The name a failure reports: a descriptor's as the caller gave it, a
    // path made full. Made only when a failure needs it (no file of a run
    // that succeeds costs a look at the working directory).
    static std::string NameOf(const RunFile& file) {
        return file.fd >= 0 ? file.path : FullPath(file.path);
    }

    const RunFile source_;
    const RunFile dest_;
    UniqueFd sourceFd_;
    struct stat sourceStatus_ {};
    Destination destination_;
    ConvertStatus stage_ = ConvertStatus::SourceOpenFailed;
    ConvertHost* busy_ = nullptr;
};

enum class Side { Source, Destination };

// A file named through one of this process's descriptors (/dev/stdout,
// /dev/fd/N, ...) is that descriptor, as "-" is: written where it stands, and
// appended to when it was opened to append. Opening the name again would
// start a new file description at the start of the file and replace it. Of
// the sources only standard input is taken so, read from where it stands.
RunFile AsDescriptor(const RunFile& file, Side side) {
    if (file.fd >= 0) return file;
    const int fd = DescriptorNamed(file.path);
    if (fd < 0 || (side == Side::Source && fd != STDIN_FILENO)) return file;
    return RunFile::Descriptor(fd, file.path);
}

}  // namespace

ConvertOutcome Convert(const RunFile& source, const RunFile& dest, const RetimeParams& params,
                       ConvertHost& host, const ConvertOptions& options) {
    const RunSignals signals;
    std::optional<Run> run;
    try {
        run.emplace(AsDescriptor(source, Side::Source), AsDescriptor(dest, Side::Destination));
        ConvertOutcome opened = run->Open();
        if (opened.status != ConvertStatus::Converted) return opened;
        return run->Convert(params, host, options);
    } catch (...) {
        // Before the run exists only copying the names can have failed.
        if (!run) return Failure(ConvertStatus::SourceOpenFailed, {}, ENOMEM);
        return run->Failed(ErrorOf(std::current_exception()));
    }
}

ConvertOutcome ConvertFile(const std::string& sourcePath, const std::string& destPath,
                           const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options) {
    try {
        return Convert(RunFile::Named(sourcePath), RunFile::Named(destPath), params, host, options);
    } catch (...) {  // copying the paths
        return Failure(ConvertStatus::SourceOpenFailed, {}, ENOMEM);
    }
}

}  // namespace tempiro
