// Writes the small media files the --from-video and --to-video tests read:
//
//     make_media OUT FORMAT video NUM DEN [FRAMES [BYTES [SECONDS]]]
//         twelve (or FRAMES) frames at NUM/DEN frames per second, each frame
//         padded to about BYTES (a film-sized file to time a lookup on); with
//         SECONDS the frames are the last ones of a video that long, so that
//         a film's length costs a few frames
//     make_media OUT FORMAT still     one frame and no frame rate stored
//     make_media OUT FORMAT audio     a second of silence, no video at all
//
// FORMAT is a libavformat muxer name (matroska, mp4). The frames are tiny
// grey pictures encoded with libavcodec's own MPEG-4 encoder (padding is
// zero bytes after the picture, which decoders skip), so the files are real
// ones any player opens. Exits non-zero with a message on failure.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFrames = 12;
constexpr int kSide = 16;

[[noreturn]] void Fail(const char* what, int error = 0) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = "";
    if (error != 0) av_strerror(error, reason, sizeof reason);
    std::fprintf(stderr, "make_media: %s %s\n", what, reason);
    std::exit(1);
}

void Check(int error, const char* what) {
    if (error < 0) Fail(what, error);
}

void WritePacket(AVFormatContext* output, AVPacket* packet, AVRational from, AVStream* stream) {
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(output, packet), "cannot write a packet");
}

void Drain(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, int bytes,
           std::int64_t delay) {
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(encoder, packet) == 0) {
        packet->pts += delay;
        packet->dts += delay;
        // Frames of a film differ in size, which makes an MP4's index as large
        // as a real one's.
        const int padded = bytes - static_cast<int>(packet->pts % 100) * 10;
        if (const int picture = packet->size; picture < padded) {
            Check(av_grow_packet(packet, padded - picture), "cannot pad a frame");
            std::memset(packet->data + picture, 0, static_cast<size_t>(padded - picture));
        }
        WritePacket(output, packet, encoder->time_base, stream);
    }
    av_packet_free(&packet);
}

void WriteVideo(AVFormatContext* output, AVRational rate, int frames, int bytes, bool storeRate,
                double seconds = 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) Fail("no MPEG-4 encoder");
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = kSide;
    encoder->height = kSide;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = av_inv_q(rate);
    encoder->framerate = rate;
    encoder->gop_size = 1;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(encoder, codec, nullptr), "cannot open the encoder");
    Check(avcodec_parameters_from_context(stream->codecpar, encoder), "cannot copy parameters");
    stream->time_base = encoder->time_base;
    if (storeRate) stream->avg_frame_rate = rate;
    Check(avformat_write_header(output, nullptr), "cannot write the header");

    // The frames come last; before them the video shows nothing (an MP4's
    // edit list, a Matroska file's first timestamp).
    const std::int64_t delay =
        seconds > 0 ? static_cast<std::int64_t>(seconds * av_q2d(rate) + 0.5) - frames : 0;
    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = kSide;
    frame->height = kSide;
    Check(av_frame_get_buffer(frame, 0), "cannot make a frame");
    for (int i = 0; i < frames; ++i) {
        Check(av_frame_make_writable(frame), "cannot write into the frame");
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? kSide : kSide / 2;
            std::memset(frame->data[plane], 128 + i,
                        static_cast<size_t>(frame->linesize[plane] * rows));
        }
        frame->pts = i;
        Check(avcodec_send_frame(encoder, frame), "cannot encode a frame");
        Drain(encoder, output, stream, bytes, delay);
    }
    Check(avcodec_send_frame(encoder, nullptr), "cannot flush the encoder");
    Drain(encoder, output, stream, bytes, delay);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
}

// Raw 16-bit samples need no encoder: a packet is the samples themselves.
void WriteAudio(AVFormatContext* output) {
    constexpr int kRate = 8000;
    AVStream* stream = avformat_new_stream(output, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = kRate;
    av_channel_layout_default(&stream->codecpar->ch_layout, 1);
    stream->codecpar->format = AV_SAMPLE_FMT_S16;
    stream->codecpar->bits_per_coded_sample = 16;
    stream->codecpar->block_align = 2;
    stream->time_base = {1, kRate};
    Check(avformat_write_header(output, nullptr), "cannot write the header");
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < 10; ++i) {
        Check(av_new_packet(packet, kRate / 10 * 2), "cannot make a packet");
        std::memset(packet->data, 0, static_cast<size_t>(packet->size));
        packet->pts = packet->dts = i * kRate / 10;
        packet->duration = kRate / 10;
        WritePacket(output, packet, {1, kRate}, stream);
    }
    av_packet_free(&packet);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        Fail(
            "usage: make_media OUT FORMAT video NUM DEN [FRAMES [BYTES [SECONDS]]] | still | "
            "audio");
    const std::string path = argv[1];
    const std::string kind = argv[3];
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* output = nullptr;
    Check(avformat_alloc_output_context2(&output, nullptr, argv[2], path.c_str()),
          "unknown format");
    Check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot create the file");
    if (kind == "video" && argc >= 6 && argc <= 9) {
        const int frames = argc > 6 ? std::atoi(argv[6]) : kFrames;
        const int bytes = argc > 7 ? std::atoi(argv[7]) : 0;
        const double seconds = argc > 8 ? std::atof(argv[8]) : 0;
        WriteVideo(output, {std::atoi(argv[4]), std::atoi(argv[5])}, frames, bytes, true, seconds);
    } else if (kind == "still") {
        WriteVideo(output, {25, 1}, 1, 0, false);
    } else if (kind == "audio") {
        WriteAudio(output);
    } else {
        Fail("unknown kind of file");
    }
    Check(av_write_trailer(output), "cannot finish the file");
    Check(avio_closep(&output->pb), "cannot close the file");
    avformat_free_context(output);
    return 0;
}
