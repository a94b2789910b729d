#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "run_settings.h"

namespace tempiro::cli {

// --check: for each source, one line on standard output saying where its
// subtitles would lie after the conversion the command line asks for and
// whether that fits the video of --to-video (video_fit.h). Converts nothing,
// writes no file.

// The sources to check; a usage error on standard error and nothing when the
// command line cannot be checked (no --to-video, a DEST or --output-dir, --map).
std::optional<std::vector<std::string>> PlanChecks(const CommandLine& line);

// The exit code: kExitConverted when every file fits, kExitFailed when one
// does not or cannot be read.
int RunChecks(const std::vector<std::string>& sources, const RunSettings& settings);

}  // namespace tempiro::cli
