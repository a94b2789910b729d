// tempiro-cli: retimes MicroDVD subtitle files from the command line.

#include <clocale>

#include "command_line.h"
#include "convert_job.h"
#include "run_settings.h"
#if TEMPIRO_VIDEO_RATES
#include "fit_check.h"
#include "messages.h"
#include "rate_guess.h"
#include "video_rate.h"
#endif

int main(int argc, char** argv) {
    using namespace tempiro::cli;
    // The user's character set, the default code page, and system error texts
    // in the user's language; nothing else. The other categories stay "C":
    // numbers are read and written the same in every locale, and loading the
    // categories nobody uses costs every run.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");

    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.commandLine) return parsed.exitCode;
    const CommandLine& line = *parsed.commandLine;
    auto settings = ResolveSettings(line);
    if (!settings) return kExitUsage;
#if TEMPIRO_VIDEO_RATES
    if (line.check) {
        const auto sources = PlanChecks(line);
        if (!sources) return kExitUsage;
        if (!TakeVideoRates(line, *settings) || !HasVideoLength(*settings)) return kExitFailed;
        return RunChecks(*sources, *settings);
    }
#endif
    const auto jobs = PlanJobs(line);
    if (!jobs) return kExitUsage;
#if TEMPIRO_VIDEO_RATES
    if (!TakeVideoRates(line, *settings)) return kExitFailed;
    if (settings->guessSourceRate && !HasVideoLength(*settings)) return kExitFailed;
    if (!SettleFrameMap(*settings)) return kExitUsage;  // a time in it needs the video's rate
#endif

    bool allConverted = true;
    for (const Job& job : *jobs) {
        RunSettings jobSettings = *settings;
#if TEMPIRO_VIDEO_RATES
        if (settings->guessSourceRate && !GuessSourceRate(job, jobSettings)) {
            allConverted = false;
            continue;
        }
#endif
        allConverted = RunJob(job, jobSettings) && allConverted;
    }
    return allConverted ? kExitConverted : kExitFailed;
}
