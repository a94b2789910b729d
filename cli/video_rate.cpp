#include "video_rate.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "messages.h"

extern char** environ;

namespace tempiro::cli {
namespace {

// The status the dynamic loader ends the probe with when a library it links
// (libavformat, only recommended by the package) cannot be loaded; the probe
// itself never exits with it.
constexpr int kCannotLoad = 127;
// The package that brings the library.
constexpr const char* kLibraryMissing =
    "; --from-video and --to-video need the package " TEMPIRO_LIBAVFORMAT_PACKAGE;

VideoRate Failure(std::string why) {
    VideoRate rate;
    rate.error = std::move(why);
    return rate;
}

// The probe's place relative to this program is the same in the build tree
// and in an installation (cli/CMakeLists.txt). Nothing when the program's own
// path cannot be read (no /proc).
std::optional<std::string> ProbePath() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) return std::nullopt;
    self.resize(static_cast<std::size_t>(length));
    // The link names the program's real path, so ".." is its folder's parent.
    return (std::filesystem::path(self).parent_path() / TEMPIRO_PROBE_PATH).lexically_normal();
}

// Everything the probe writes until it closes its standard output; one answer
// line is all it should write, so more than a page is cut off (and refused).
std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        if (text.size() < sizeof buffer) text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ExitText(int status) {
    if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
    return "it exited with status " + std::to_string(WEXITSTATUS(status));
}

// Starts the probe on `path` with its standard output on a pipe and its
// standard input on /dev/null; standard error is ours.
VideoRate Probe(const std::string& probe, const std::string& path) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return Failure("cannot start the video probe: " + Reason(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {probe.c_str(), path.c_str(), nullptr};
    pid_t child = 0;
    const int error = posix_spawn(&child, probe.c_str(), &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (error != 0) {
        close(out[0]);
        return Failure("cannot start " + probe + ": " + Reason(error));
    }
    const std::string answer = ReadAll(out[0]);
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotLoad)
        return Failure(probe + " cannot load its libraries (the loader said why above)" +
                       kLibraryMissing);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Failure(probe + " failed: " + ExitText(status));
    auto rate = ParseProbeAnswer(answer);
    if (!rate) return Failure(probe + " gave no answer this program can read");
    return *std::move(rate);
}

bool Take(const std::optional<std::string>& path, Rate& value, std::string& text,
          std::optional<TargetVideo>* target = nullptr) {
    if (!path) return true;
    const VideoRate rate = ReadVideoRate(*path);
    if (!rate.error.empty()) {
        ReportFailure("cannot take the frame rate of '" + *path + "': " + rate.error);
        return false;
    }
    if (target != nullptr)
        *target = TargetVideo{*path, Fraction{rate.numerator, rate.denominator}, rate.length};
    value.value = RateValue(rate);
    value.exact = Fraction{rate.numerator, rate.denominator};
    value.isFraction = true;  // a video's rate is exact, as a typed fraction is
    text = RateText(rate);
    return true;
}

}  // namespace

VideoRate ReadVideoRate(const std::string& path) {
    const auto probe = ProbePath();
    if (!probe) return Failure("cannot find the video probe: /proc/self/exe cannot be read");
    return Probe(*probe, path);
}

std::string RateText(const VideoRate& rate) {
    if (rate.denominator == 1) return std::to_string(rate.numerator);
    return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

double RateValue(const VideoRate& rate) {
    return static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
}

bool TakeVideoRates(const CommandLine& line, RunSettings& settings) {
    if (!Take(line.fromVideo, settings.sourceRate, settings.sourceRateText)) return false;
    if (line.fromVideo) {  // the video's rate is given: a rate line does not override it
        settings.sourceRateGiven = true;
        settings.options.sourceRateFromHeader = false;
    }
    if (!Take(line.toVideo, settings.destRate, settings.destRateText, &settings.targetVideo))
        return false;
    SettleScaling(settings);
    return true;
}

bool HasVideoLength(const RunSettings& settings) {
    if (!settings.targetVideo || settings.targetVideo->length) return true;
    ReportFailure("cannot take the length of '" + settings.targetVideo->name +
                  "': it does not say how long it is");
    return false;
}

}  // namespace tempiro::cli
