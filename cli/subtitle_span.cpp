/*
 * Turns a subtitle file's text into its numbered subtitles and rate line, reads a whole file or
 * standard input, and measures where the subtitles lie, as stored or as retimed. ReadSubtitles
 * offers each line to RateLineSearch before ParseLineHead, so a rate line is never also a
 * subtitle, and SpanOf works on the SubtitleFile it returns.
 */
#include "subtitle_span.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "retime.h"
#include "unique_fd.h"

namespace tempiro::cli {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfFileMark = '\x1A';

// The rate line is the first line among the top non-empty lines that reads
// as one; a second one there is rewritten as a rate line too, so neither is
// a subtitle.
class RateLineSearch {
public:
    explicit RateLineSearch(CodePage codePage) : codePage_(codePage) {}

    // Whether `line` is a rate line.
    bool Take(std::string_view line, SubtitleFile& file) {
        // Lines that CountsTowardRateLine rejects do not use up the depth; once kRateLineDepth
        // lines have counted, no later line is a rate line.
        if (counted_ == kRateLineDepth || !CountsTowardRateLine(line)) return false;
        ++counted_;
        auto rateLine = ReadRateLine(line, codePage_);
        if (!rateLine) return false;
        // Only the first rate line is kept; a later one still returns true, so it is skipped
        // rather than read as a subtitle.
        if (!file.rateLine) file.rateLine = rateLine;
        return true;
    }

private:
    CodePage codePage_;
    int counted_ = 0;
};

bool ReadAll(int fd, std::string& text, int& error) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read of 0 bytes is the end; EINTR is retried, and any other failure leaves errno in
        // `error`, with what was read so far already in `text`.
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

SubtitleFile ReadSubtitles(std::string_view text, CodePage codePage) {
    if (const std::size_t mark = text.find(kEndOfFileMark); mark != std::string_view::npos)
        text = text.substr(0, mark);
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    SubtitleFile file;
    RateLineSearch search(codePage);
    std::int64_t number = 0;
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        std::string_view line = text.substr(0, lineFeed);
        // A last line without a line feed is still read, and a final line feed adds no empty line;
        // CR goes only before a line feed, so "a\r\nb\r" gives "a" and "b\r".
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        if (lineFeed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        if (search.Take(line, file)) continue;
        const LineHead head = ParseLineHead(line, codePage);
        if (!head.matched || !head.startHasDigit) continue;
        file.subtitles.push_back({number, head.startFrame,
                                  head.endHasDigit ? head.endFrame : head.startFrame,
                                  head.endHasDigit});
    }
    return file;
}

bool ReadWholeFile(const std::string& name, std::string& text, int& error) {
    if (name == "-") return ReadAll(STDIN_FILENO, text, error);
    const UniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        error = errno;
        return false;
    }
    return ReadAll(fd.get(), text, error);
}

SubtitleSpan SpanOf(const SubtitleFile& file, const RetimeParams* params, Rounding rounding,
                    std::int64_t lineShift) {
    const auto frame = [&](std::int32_t value) {
        return params != nullptr ? RetimeFrame(value, *params, rounding) : value;
    };
    SubtitleSpan span;
    for (const Subtitle& subtitle : file.subtitles) {
        const std::int32_t start = frame(subtitle.start);
        const std::int32_t end = subtitle.endHasDigit ? frame(subtitle.end) : start;
        const int before = (start < 0) + (subtitle.endHasDigit && end < 0);
        if (before > 0 && span.framesBefore == 0) span.firstLineBefore = subtitle.line - lineShift;
        span.framesBefore += before;
        // The first subtitle sets both bounds; lastEnd is the largest end, not the last
        // subtitle's.
        span.firstStart = span.count == 0 ? start : std::min(span.firstStart, start);
        span.lastEnd = span.count == 0 ? end : std::max(span.lastEnd, end);
        ++span.count;
    }
    return span;
}

}  // namespace tempiro::cli
