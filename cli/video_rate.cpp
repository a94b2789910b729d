#include "video_rate.h"

#include <dlfcn.h>

#include <memory>

#include "messages.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace tempiro::cli {
namespace {

// libavformat and the libraries it needs take a tenth of a second to load,
// which every run would pay. They are loaded when a rate is first asked for:
// the library of the major version this program was built against, whose
// types and functions the headers describe.
constexpr const char* kLibrary = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
// The package a missing library comes in: only recommended, as nothing else
// needs it.
constexpr const char* kLibraryMissing =
    "; --from-video and --to-video need the package " TEMPIRO_LIBAVFORMAT_PACKAGE;

struct Library {
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;  // these three from libavutil, which it loads
    decltype(&av_dict_free) dictFree = nullptr;
    decltype(&av_strerror) strError = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;
    std::string error;  // why it could not be loaded; empty when it was
};

template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

// Loaded once and kept for the rest of the run.
const Library& Av() {
    static const Library library = [] {
        Library av;
        void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        const bool found = handle != nullptr && Find(handle, "avformat_open_input", av.openInput) &&
                           Find(handle, "avformat_find_stream_info", av.findStreamInfo) &&
                           Find(handle, "avformat_close_input", av.closeInput) &&
                           Find(handle, "av_dict_set", av.dictSet) &&
                           Find(handle, "av_dict_free", av.dictFree) &&
                           Find(handle, "av_strerror", av.strError) &&
                           Find(handle, "av_log_set_level", av.logSetLevel);
        if (!found) av.error = dlerror();
        if (handle == nullptr) av.error += kLibraryMissing;
        if (found) av.logSetLevel(AV_LOG_QUIET);  // the reason goes into our one line
        return av;
    }();
    return library;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { Av().closeInput(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

std::string AvReason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Av().strError(error, text, sizeof text);
    return text;
}

VideoRate Failure(std::string why) {
    VideoRate rate;
    rate.error = std::move(why);
    return rate;
}

bool Usable(AVRational rate) { return rate.num > 0 && rate.den > 0; }

// The rate line's range: a video outside it is a damaged one.
bool Plausible(AVRational rate) {
    return rate.num >= rate.den && std::int64_t{rate.num} <= std::int64_t{rate.den} * 1000;
}

std::optional<Fraction> Length(const AVFormatContext& input, const AVStream& stream) {
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0)
        return Reduced(input.duration, AV_TIME_BASE);
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && Usable(stream.time_base))
        return Reduced(Int128{stream.duration} * stream.time_base.num, stream.time_base.den);
    return std::nullopt;
}

// A cover picture is stored as a video stream of one frame; it has no rate.
const AVStream* FirstVideoStream(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream* stream = input.streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            return stream;
    }
    return nullptr;
}

AVRational StreamRate(const AVStream& stream) {
    return Usable(stream.avg_frame_rate) ? stream.avg_frame_rate : stream.r_frame_rate;
}

// The name is always a local file: the "file:" protocol, and no other, so that
// neither the name ("http://...", "pipe:0") nor what the file refers to (a
// playlist's entries) makes the library reach anything else.
Input Open(const std::string& path, int& error) {
    AVDictionary* options = nullptr;
    Av().dictSet(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    error = Av().openInput(&context, ("file:" + path).c_str(), nullptr, &options);
    Av().dictFree(&options);
    return Input{error < 0 ? nullptr : context};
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
    if (!Av().error.empty()) return Failure(Av().error);
    int error = 0;
    Input input = Open(path, error);
    if (!input) return Failure(AvReason(error));
    // Most containers name their streams and rates in the header; some (a
    // transport stream, a bare elementary stream) only in the first packets.
    const AVStream* stream = FirstVideoStream(*input);
    // The same for the length, which the library then estimates.
    if (stream == nullptr || !Usable(StreamRate(*stream)) || !Length(*input, *stream)) {
        error = Av().findStreamInfo(input.get(), nullptr);
        if (error < 0) return Failure(AvReason(error));
        stream = FirstVideoStream(*input);
    }
    if (stream == nullptr) return Failure("it has no video stream");
    const AVRational found = StreamRate(*stream);
    if (!Usable(found)) return Failure("its video stream has no frame rate");
    VideoRate rate;
    rate.numerator = found.num;
    rate.denominator = found.den;
    if (!Plausible(found)) return Failure(RateText(rate) + " fps is not a plausible frame rate");
    rate.length = Length(*input, *stream);
    return rate;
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
