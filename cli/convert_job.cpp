#include "convert_job.h"

#include <unistd.h>  // STDIN_FILENO, STDOUT_FILENO

#include "messages.h"
#include "run_report.h"
#if TEMPIRO_VIDEO_RATES
#include "video_fit.h"
#endif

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

// A name of the command line as the core takes it: "-" is the standard stream.
RunFile FileOf(const std::string& name, int standardFd) {
    return IsStandard(name) ? RunFile::Descriptor(standardFd, name) : RunFile::Named(name);
}

bool Report(const ConvertOutcome& outcome, const Job& job) {
    switch (outcome.status) {
        case ConvertStatus::Converted:
            return true;
        case ConvertStatus::SourceOpenFailed:
            ReportFailure((IsStandard(job.source) ? "cannot read " : "cannot open source ") +
                          SourceName(job.source) + ": " +
                          OpenReason(outcome.systemError, Opening::ForReading));
            break;
        case ConvertStatus::DestOpenFailed:
            ReportFailure((IsStandard(job.dest) ? "cannot write " : "cannot create destination ") +
                          DestName(job.dest) + ": " +
                          OpenReason(outcome.systemError, Opening::ForWriting));
            break;
        case ConvertStatus::DestIsSource:
            ReportFailure((IsStandard(job.dest) ? "" : "destination ") + DestName(job.dest) +
                          " is the source file itself");
            break;
        case ConvertStatus::ReadFailed:
            ReportFailure("error reading " + SourceName(job.source) + ": " +
                          Reason(outcome.systemError));
            break;
        case ConvertStatus::WriteFailed:
            ReportFailure("error writing " + DestName(job.dest) + ": " +
                          Reason(outcome.systemError));
            break;
        case ConvertStatus::OutOfMemory:
            ReportFailure("cannot convert " + SourceName(job.source) + ": " +
                          Reason(outcome.systemError));
            break;
    }
    return false;
}

}  // namespace

bool RunJob(const Job& job, const RunSettings& settings) {
    ConvertOptions options = settings.options;
    // The file's own declaration is the source rate unless the user gave one;
    // the core reads it from the first line of the one descriptor it reads.
    options.sourceRateFromHeader = settings.readFpsHeader && !settings.sourceRateGiven;
    QuietHost host;
    const ConvertOutcome outcome =
        Convert(FileOf(job.source, STDIN_FILENO), FileOf(job.dest, STDOUT_FILENO), settings.params,
                host, options);
    ReportRun(job, settings, outcome);
#if TEMPIRO_VIDEO_RATES
    ReportFit(job, settings, outcome);
#endif
    return Report(outcome, job);
}

}  // namespace tempiro::cli
