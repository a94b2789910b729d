// tempiro-video-probe FILE: the frame rate and length of a media file's first
// video stream, as one answer line on standard output (video_probe_answer.h).
//
// tempiro-cli starts it for --from-video and --to-video only. libavformat and
// the hundred libraries it needs take a tenth of a second to load and would
// keep tempiro-cli from being one static program; in a program of its own they
// cost only the runs that read a video.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "video_probe_answer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace tempiro::cli {
namespace {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

std::string AvReason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

VideoRate Failure(std::string why) {
    VideoRate rate;
    rate.error = std::move(why);
    return rate;
}

bool Usable(AVRational rate) { return rate.num > 0 && rate.den > 0; }

// The rate line's range: a video outside it is a damaged one (an MP4 whose
// time base stands in for its rate says 12800).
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

// The stream's average rate where it is set, otherwise its base rate.
AVRational StreamRate(const AVStream& stream) {
    return Usable(stream.avg_frame_rate) ? stream.avg_frame_rate : stream.r_frame_rate;
}

// The name is always a local file: the "file:" protocol, and no other, so that
// neither the name ("http://...", "pipe:0") nor what the file refers to (a
// playlist's entries) makes the library reach anything else.
Input Open(const std::string& path, int& error) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    error = avformat_open_input(&context, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    return Input{error < 0 ? nullptr : context};
}

// Only the container's headers are read, and packets only when the headers do
// not say, so that a film of many gigabytes answers at once.
VideoRate ReadVideoRate(const std::string& path) {
    int error = 0;
    Input input = Open(path, error);
    if (!input) return Failure(AvReason(error));
    // Most containers name their streams and rates in the header; some (a
    // transport stream, a bare elementary stream) only in the first packets.
    const AVStream* stream = FirstVideoStream(*input);
    // The same for the length, which the library then estimates.
    if (stream == nullptr || !Usable(StreamRate(*stream)) || !Length(*input, *stream)) {
        error = avformat_find_stream_info(input.get(), nullptr);
        if (error < 0) return Failure(AvReason(error));
        stream = FirstVideoStream(*input);
    }
    if (stream == nullptr) return Failure("it has no video stream");
    const AVRational found = StreamRate(*stream);
    if (!Usable(found)) return Failure("its video stream has no frame rate");
    if (!Plausible(found)) {
        std::string text = std::to_string(found.num);
        if (found.den != 1) text += "/" + std::to_string(found.den);
        return Failure(text + " fps is not a plausible frame rate");
    }
    VideoRate rate;
    rate.numerator = found.num;
    rate.denominator = found.den;
    rate.length = Length(*input, *stream);
    return rate;
}

}  // namespace
}  // namespace tempiro::cli

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tempiro-video-probe FILE (tempiro-cli starts it for a video)\n", stderr);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);  // the reason goes into the answer
    const std::string answer = tempiro::cli::ProbeAnswer(tempiro::cli::ReadVideoRate(argv[1]));
    const bool written = std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size();
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}
