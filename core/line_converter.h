#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // memchr, memcpy
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>  // the line-feed search and short copies, 16 bytes at a time
#endif

#include "code_page.h"
#include "convert_file.h"
#include "head_scanner.h"
#include "line_head.h"
#include "line_store.h"
#include "retime_params.h"

namespace tempiro {

struct RateLine;

// A growing byte buffer for converted output. Reserve makes room before a line
// is written straight into it; growth doubles, so it is amortised however the
// output arrives.
class OutputBuffer {
public:
    // Room for `count` more bytes at the end; returns where they go.
    char* Reserve(std::size_t count) {
        if (capacity_ - size_ < count) Grow(count);
        return data_.get() + size_;
    }
    // The bytes up to `end` (inside the reserved room) are now output.
    void CommitTo(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Append(const char* bytes, std::size_t count) {
        if (count == 0) return;
        std::memcpy(Reserve(count), bytes, count);
        size_ += count;
    }
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    void Clear() { size_ = 0; }

private:
    void Grow(std::size_t count) {
        std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity - size_ < count) capacity *= 2;
        std::unique_ptr<char[]> larger(new char[capacity]);
        if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
        data_ = std::move(larger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Turns source bytes into destination bytes, line by line, however the input
// is cut into pieces: a line ends at LF (a CR right before it goes with it), is
// written back with its head retimed and CR LF after it. A piece that stops
// inside a line leaves the converter inside it: the head is held until it is
// settled (parsed then exactly as a line that lies whole in one piece), the
// rest of the line is passed through piece by piece. A head longer than the
// hold limit (a field of megabytes) is read on by a HeadScanner while its
// bytes go to a LineStore, so a line of any length costs no more memory than
// the limit. The first line of a file may carry a byte-order mark, and one of
// its first lines may be a rate line (rate_line.h): the top of the file is
// held until that is settled.
//
// It knows nothing of reading, writing, threads or progress; see convert_engine.
class LineConverter {
public:
    // `fileStart`: the first byte given is the first byte of the file.
    // Without a `store` a head is held however long it gets.
    LineConverter(const RetimeParams& params, const ConvertOptions& options, bool fileStart,
                  LineStore* store = nullptr, std::size_t holdLimit = kHoldLimit);

    // How much of a line's head is held in memory at most, by default.
    static constexpr std::size_t kHoldLimit = 64 * 1024;

    // Called with the output so far when a long line written as it stands
    // has made much of it, to write it out and clear it.
    void SetDrain(std::function<void(OutputBuffer&)> drain) { drain_ = std::move(drain); }

    // Whole lines (after the first line of the file), [p, end) ending just
    // after an LF. The hot loop: each line is converted where it lies,
    // straight into `out`; what it needs stays in registers.
    void ConvertLines(const char* p, const char* end, OutputBuffer& out) {
        const RetimeParams params = params_;
        const CodePage codePage = codePage_;
        const Rounding rounding = rounding_;
        std::int64_t lines = 0;
        std::int64_t retimed = 0;
        char* o = out.Reserve(0);
        char* room = o;  // the end of the room reserved so far
        while (p != end) {
            const char* const lineFeed = FindLineFeed(p, end);
            if (lineFeed == nullptr) break;
            const char* const lineEnd =
                lineFeed != p && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
            const auto length = static_cast<std::size_t>(lineEnd - p);
            if (static_cast<std::size_t>(room - o) < length + kLineSlack) {
                // Room for this line and what the lines after it usually
                // need, up to 64 KiB: one check per line, not one growth.
                const auto left = static_cast<std::size_t>(end - p);
                const std::size_t ahead = left + left / 8 < kAhead ? left + left / 8 : kAhead;
                out.CommitTo(o);
                o = out.Reserve(length + kLineSlack + ahead);
                room = o + length + kLineSlack + ahead;
            }
            o = WriteLine(o, p, lineEnd, end, params, codePage, rounding, retimed);
            ++lines;
            p = lineFeed + 1;
        }
        out.CommitTo(o);
        lines_ += lines;
        retimed_ += retimed;
    }

    // Goes on with the line the converter is in (or starts the next one) with
    // the bytes [p, end), which are the source's bytes from `offset` on;
    // returns the position after the LF that ends it, or `end` when the line
    // goes on.
    const char* ContinueLine(const char* p, const char* end, std::uint64_t offset,
                             OutputBuffer& out);

    // The input ended: an unfinished line is a line (a CR at its end is data).
    void Finish(OutputBuffer& out);

    // Between two lines, past the top of the file: the next byte may start a
    // piece that is converted on its own.
    bool AtLineStart() const { return phase_ == Phase::LineStart && !searching_; }

    // The rate the lines are converted from (a rate line can change it).
    const RetimeParams& params() const { return params_; }
    std::int64_t lines() const { return lines_; }
    std::int64_t retimed() const { return retimed_; }
    bool rateFromHeader() const { return rateFromHeader_; }
    double declaredFps() const { return declaredFps_; }
    std::int64_t rateLineNumber() const { return rateLineNumber_; }

    // A line written straight into `out`; [line, lineEnd) without its line end.
    void EmitLine(const char* line, const char* lineEnd, OutputBuffer& out) {
        const auto length = static_cast<std::size_t>(lineEnd - line);
        char* const o = out.Reserve(length + kLineSlack);
        ++lines_;
        out.CommitTo(WriteLine(o, line, lineEnd, lineEnd, params_, codePage_, rounding_, retimed_));
    }

private:
    // What a line may need beyond its own length: the growth of its head, the
    // CR LF, and the overshoot of a wide copy.
    static constexpr std::size_t kLineSlack = line_head::kMaxGrowth + 2 + 16;
    static constexpr std::size_t kAhead = std::size_t{1} << 16;

    static const char* FindLineFeed(const char* p, const char* end) {
#ifdef __SSE2__
        const __m128i lineFeed = _mm_set1_epi8('\n');
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const auto found =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
            if (found != 0) return p + __builtin_ctz(found);
            p += 16;
        }
#endif
        return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    }

    // Writes the destination form of the line [line, lineEnd) at `o`: its head
    // retimed, its rest, CR LF; returns the end. The source may be read up to
    // `readable`; `retimed` counts a line of the "{start}{end}" layout.
    static char* WriteLine(char* o, const char* line, const char* lineEnd, const char* readable,
                           const RetimeParams& params, CodePage codePage, Rounding rounding,
                           std::int64_t& retimed) {
        const LineHead head = line_head::Parse(line, lineEnd, codePage);
        if (head.matched) {
            ++retimed;
            line = WriteHead(head, params, rounding, line, o);
        }
        o = CopyRest(o, line, lineEnd, readable);
        o[0] = '\r';
        o[1] = '\n';
        return o + 2;
    }

    // Writes the destination form of a matched head at `o` and returns where
    // the line's unchanged rest begins. A retimed start field is written in
    // place; only a kept one ("{DEFAULT}") needs its bytes copied first.
    static const char* WriteHead(const LineHead& head, const RetimeParams& params,
                                 Rounding rounding, const char* line, char*& o) {
        if (head.startHasDigit) {  // then nothing of the line is kept before the frames
            const RetimedHead retimed = line_head::Format(head, params, rounding, o);
            o += retimed.frames.size();
            return line + retimed.restOffset;
        }
        char frames[32];
        const RetimedHead retimed = line_head::Format(head, params, rounding, frames);
        std::memcpy(o, line, retimed.keptPrefix);
        o += retimed.keptPrefix;
        std::memcpy(o, frames, retimed.frames.size());
        o += retimed.frames.size();
        return line + retimed.restOffset;
    }

    // Copies [from, to) to `o`; 16 bytes at a time when the source may be read
    // up to `readable` (and `o` has kLineSlack room), which spares a call for
    // the short rests most lines have.
    static char* CopyRest(char* o, const char* from, const char* to, const char* readable) {
        const auto size = static_cast<std::size_t>(to - from);
#ifdef __SSE2__
        if (size <= 64 && to + 16 <= readable) {
            for (std::size_t i = 0; i < size; i += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
            return o + size;
        }
#endif
        if (size > 0) std::memcpy(o, from, size);
        return o + size;
    }

    enum class Phase {
        LineStart,  // between lines
        Top,        // inside a line at the top of the file, held whole: it may be the rate line
        Head,       // inside a line whose head is not settled yet: held
        LongHead,   // the same past the hold limit: scanned and stored
        Rest,       // inside a line whose head is written: passed through
    };

    void TopLine(std::string_view line, OutputBuffer& out);
    void TakeRateLine(const RateLine& rateLine);
    void WriteRateLine(std::string_view line, const RateLine& rateLine, OutputBuffer& out);
    void EmitTopLines(OutputBuffer& out);
    void EndSearch(OutputBuffer& out);
    void LeaveTop(OutputBuffer& out);
    const char* SettleHead(const char* lineFeed, const char* end, OutputBuffer& out);
    void TryHead(OutputBuffer& out);
    const char* HoldHead(const char* p, const char* stop, const char* lineFeed, const char* end,
                         std::uint64_t offset, OutputBuffer& out);
    const char* ScanHead(const char* p, const char* stop, const char* lineFeed, const char* end,
                         std::uint64_t offset, OutputBuffer& out);
    void WriteLongHead(bool holdLast, OutputBuffer& out);
    void WriteHeld(std::uint64_t from, std::uint64_t to, OutputBuffer& out);
    void ForgetHeld();
    void PassThrough(const char* p, const char* end, OutputBuffer& out);
    void EndLine(OutputBuffer& out);

    RetimeParams params_;
    CodePage codePage_;
    Rounding rounding_;
    bool sourceRateFromHeader_;
    bool insertRateLine_;

    Phase phase_ = Phase::LineStart;
    bool fileStart_;                 // the next byte is the file's first
    bool searching_;                 // the top of the file is held while it may hold a rate line
    std::string topLines_;           // the lines held so far, each ended by an LF
    std::int64_t topLineCount_ = 0;  // lines read at the top, empty ones included
    int countedTopLines_ = 0;        // of those, the ones that are not empty
    bool rateFromHeader_ = false;
    double declaredFps_ = 0;
    std::int64_t rateLineNumber_ = 0;
    bool pendingCr_ = false;   // Rest: the last byte passed on was a CR, held back
    std::string held_;         // Top and Head: the line so far
    std::size_t triedAt_ = 0;  // Head: held_'s size when the head was last tried
    LineStore* store_;         // LongHead: the line's bytes after held_
    std::size_t holdLimit_;
    HeadScanner scanner_;      // LongHead: the head so far
    bool lastHeldCr_ = false;  // LongHead: the last byte of the line so far is a CR
    std::function<void(OutputBuffer&)> drain_;
    std::int64_t lines_ = 0;
    std::int64_t retimed_ = 0;
};

}  // namespace tempiro
