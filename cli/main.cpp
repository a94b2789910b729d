// tempiro-cli: retimes MicroDVD subtitle files from the command line.

#include <clocale>

#include "command_line.h"
#include "convert_job.h"
#include "run_settings.h"
#if TEMPIRO_VIDEO_RATES
#include "video_rate.h"
#endif

int main(int argc, char** argv) {
    using namespace tempiro::cli;
    // For the default character set and for system error texts in the user's
    // language. Numbers are read without the C locale, so LC_NUMERIC is harmless.
    std::setlocale(LC_ALL, "");

    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.commandLine) return parsed.exitCode;
    auto settings = ResolveSettings(*parsed.commandLine);
    const auto jobs = settings ? PlanJobs(*parsed.commandLine) : std::nullopt;
    if (!settings || !jobs) return kExitUsage;
#if TEMPIRO_VIDEO_RATES
    if (!TakeVideoRates(*parsed.commandLine, *settings)) return kExitFailed;
#endif

    bool allConverted = true;
    for (const Job& job : *jobs) {
        allConverted = RunJob(job, *settings) && allConverted;
    }
    return allConverted ? kExitConverted : kExitFailed;
}
