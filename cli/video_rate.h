#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "run_settings.h"
#include "video_probe_answer.h"

namespace tempiro::cli {

// The frame rate of a media file's first video stream, exactly as the
// container stores it, and its length when it says: the answer of
// tempiro-video-probe, which is started for it (with the file's name as its
// one argument, no shell) from ../libexec/tempiro/ beside this program.
VideoRate ReadVideoRate(const std::string& path);

// "24000/1001", or "25" for a whole rate.
std::string RateText(const VideoRate& rate);

// The rate in frames per second, computed as --from 24000/1001 computes it,
// so that both give the same frames.
double RateValue(const VideoRate& rate);

// Puts the rates of --from-video and --to-video into `settings`, and the
// --to-video file into `settings.targetVideo`. Reports on
// standard error and returns false when a file has no rate to give.
bool TakeVideoRates(const CommandLine& line, RunSettings& settings);

// Whether the --to-video file says how long it is, as --check and --from
// guess need; reports on standard error when it does not.
bool HasVideoLength(const RunSettings& settings);

}  // namespace tempiro::cli
