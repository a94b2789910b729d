#pragma once

// The hot loop of the conversion: whole lines that lie in memory, converted
// where they lie straight into an output buffer. Inline, so the field rule of
// line_head.h runs without a call per line. It knows nothing of pieces,
// threads or files; a line cut by a block edge goes through StreamConverter.

#include <bit>  // countr_zero
#include <cstddef>
#include <cstdint>
#include <cstring>  // memchr, memcpy
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>  // the line-feed search and short copies, 16 bytes at a time
#endif

#include "code_page.h"
#include "line_head.h"
#include "output_buffer.h"
#include "retime_params.h"

namespace tempiro::line_loop {

// What a stretch of lines held: every line, and those of the "{start}{end}"
// layout.
struct LineCounts {
    std::int64_t lines = 0;
    std::int64_t retimed = 0;
};

// What a line may need beyond its own length: the growth of its head, the
// CR LF, and the overshoot of a wide copy (its rest is copied as 64 bytes).
inline constexpr std::size_t kLineSlack = line_head::kMaxGrowth + 2 + 64;

inline const char* FindLineFeed(const char* p, const char* end) {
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

// Lines converted a batch at a time, in passes: find where each line lies,
// read each line's head, retime every frame of the batch, write each line.
// One pass per step keeps the lines apart: the divisions of many frames are
// under way at once in a short loop, and no line's head waits for the
// previous line's output, where a line at a time is one long chain of
// dependent steps.
inline constexpr std::size_t kBatchLines = 128;
// The bytes after which a batch takes no more lines (but at least one).
inline constexpr std::ptrdiff_t kBatchBytes = 16 * 1024;
// A pass over 64 bytes may find up to 64 lines beyond a full batch.
inline constexpr std::size_t kBatchRoom = kBatchLines + 64;

// A whole line of a batch: [begin, end) without its line end.
struct LinePlace {
    const char* begin;
    const char* end;
};

// The first pass: the line feeds from `p` up to `end`, until at least `most`
// are found; returns how many. `feeds` has room for `most` + 64. The line
// feeds of 64 bytes are found with one mask.
inline std::size_t FindLineFeeds(const char* p, const char* end, const char** feeds,
                                 std::size_t most) {
    std::size_t count = 0;
    // Long lines end a batch sooner: its lines stay in the first-level cache
    // from the first pass to the last.
    const char* const stop = end - p > kBatchBytes ? p + kBatchBytes : end;
#ifdef __SSE2__
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const auto mask16 = [&](const char* at) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), lineFeed))));
    };
    while (count < most && stop - p >= 64) {
        std::uint64_t found =
            mask16(p) | mask16(p + 16) << 16 | mask16(p + 32) << 32 | mask16(p + 48) << 48;
        for (; found != 0; found &= found - 1) feeds[count++] = p + std::countr_zero(found);
        p += 64;
    }
#endif
    while (count < most && (count == 0 || p < stop)) {
        const char* const next = FindLineFeed(p, end);
        if (next == nullptr) break;
        feeds[count++] = next;
        p = next + 1;
    }
    return count;
}

// The line that ends at `lineFeed` and begins at `begin`. An empty line has
// no CR before its LF; the byte before a line's start is never read, as it
// may lie before the buffer.
inline LinePlace PlaceOf(const char* begin, const char* lineFeed) {
    const bool crLf = lineFeed != begin && lineFeed[-1] == '\r';
    return {begin, lineFeed - (crLf ? 1 : 0)};
}

// A line's destination form: its first `kept` bytes, then `frames`, then
// the line from `rest` on.
struct ConvertedHead {
    const char* rest;
    std::uint32_t kept;
    std::uint32_t framesLength;
    char frames[32];  // at most 26 used; the rest lets them be copied 16 bytes at a time
};

// The destination form of the line at `line` with head `head`, its frames
// `start` and `end` retimed already.
[[gnu::always_inline]] inline void FormatHead(const char* line, const LineHead& head,
                                              std::int32_t start, std::int32_t end,
                                              ConvertedHead& converted) {
    const RetimedHead retimed = line_head::FormatRetimed(head, start, end, converted.frames);
    converted.rest = line + retimed.restOffset;
    converted.kept = static_cast<std::uint32_t>(retimed.keptPrefix);
    converted.framesLength = static_cast<std::uint32_t>(retimed.frames.size());
}

// Copies [from, to) to `o`. A rest of at most 64 bytes (most lines') is
// copied as 64 bytes whatever its length when the source may be read that
// far (up to `readable`; `o` has kLineSlack room): no call, and no branch
// on the length.
[[gnu::always_inline]] inline char* CopyRest(char* o, const char* from, const char* to,
                                             const char* readable) {
    const auto size = static_cast<std::size_t>(to - from);
#ifdef __SSE2__
    if (size <= 64 && readable - from >= 64) {
        const auto* const source = reinterpret_cast<const __m128i*>(from);
        auto* const target = reinterpret_cast<__m128i*>(o);
        _mm_storeu_si128(target, _mm_loadu_si128(source));
        _mm_storeu_si128(target + 1, _mm_loadu_si128(source + 1));
        _mm_storeu_si128(target + 2, _mm_loadu_si128(source + 2));
        _mm_storeu_si128(target + 3, _mm_loadu_si128(source + 3));
        return o + size;
    }
#endif
    if (size > 0) std::memcpy(o, from, size);
    return o + size;
}

// The last pass, for one line: its destination form and CR LF at `o`, which
// has room for the line and kLineSlack; returns the end. The source may be
// read up to `readable`.
[[gnu::always_inline]] inline char* WriteLine(char* o, const LinePlace& line,
                                              const ConvertedHead& converted,
                                              const char* readable) {
    if (converted.kept != 0) [[unlikely]] {  // "{DEFAULT}" before a retimed end field
        std::memcpy(o, line.begin, converted.kept);
        o += converted.kept;
    }
    std::memcpy(o, converted.frames, sizeof converted.frames);
    o += converted.framesLength;
    o = CopyRest(o, converted.rest, line.end, readable);
    o[0] = '\r';
    o[1] = '\n';
    return o + 2;
}

// What the passes over a batch leave for the next: small fixed arrays, the
// same for every block size.
struct Batch {
    const char* feeds[kBatchRoom];
    LinePlace places[kBatchRoom];
    LineHead heads[kBatchRoom];
    const char* startCloses[kBatchRoom];  // nullptr: no start field
    std::int32_t frames[2 * kBatchRoom];  // each line's start and end, retimed
    ConvertedHead converted[kBatchRoom];
};

// The second pass: every line's place and start field. The two fields of a
// line are read in passes of their own, as where the end field begins
// depends on the digits of the start field; a line's steps are fewer, and
// those of more lines are under way at once.
inline void ReadStarts(Batch& batch, std::size_t count, const char* first, CodePage codePage) {
    const char* begin = first;
    for (std::size_t i = 0; i < count; ++i) {
        // Read from the values, not from the arrays just written: a load that
        // spans stores made a moment before waits for them to reach the cache.
        const LinePlace place = PlaceOf(begin, batch.feeds[i]);
        batch.places[i] = place;
        begin = batch.feeds[i] + 1;
        LineHead& head = batch.heads[i];
        head.matched = false;
        head.startFrame = head.endFrame = 0;
        head.startHasDigit = head.endHasDigit = false;
        batch.startCloses[i] = line_head::ReadStart(place.begin, place.end, codePage, head);
    }
}

// The third pass: every line's end field; returns how many lines matched.
inline std::int64_t ReadEnds(Batch& batch, std::size_t count, CodePage codePage) {
    std::int64_t matched = 0;
    for (std::size_t i = 0; i < count; ++i) {
        LineHead& head = batch.heads[i];
        if (const char* const startClose = batch.startCloses[i]) {
            line_head::ReadEnd(batch.places[i].begin, startClose, batch.places[i].end, codePage,
                               head);
        }
        matched += head.matched ? 1 : 0;
    }
    return matched;
}

// The fourth pass: every frame of the batch retimed, those of lines that did
// not match too (their results are not used). Nothing in one step waits for
// another, so the divisions overlap. A line's two frames are retimed
// together in one register where the plain rule holds: the same division
// and multiplication, lane by lane, give the same bits as one at a time.
inline void RetimeFrames(Batch& batch, std::size_t count, const RetimeParams& params,
                         Rounding rounding) {
    std::size_t i = 0;
#ifdef __SSE2__
    if (!params.exactMap && rounding == Rounding::Truncate) {
        const __m128d from = _mm_set1_pd(params.sourceFps);
        const __m128d to = _mm_set1_pd(params.destFps);
        const __m128i offset = _mm_set1_epi32(params.frameOffset);
        const __m128i outOfRange = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
        for (; i < count; ++i) {
            const LineHead& head = batch.heads[i];
            const __m128i frames = _mm_set_epi32(0, 0, head.endFrame, head.startFrame);
            const __m128i whole =
                _mm_cvttpd_epi32(_mm_mul_pd(_mm_div_pd(_mm_cvtepi32_pd(frames), from), to));
            // The conversion answers the lowest value for NaN and for values
            // out of range alike: those pairs (and that value itself) take
            // the rule that clamps.
            if ((_mm_movemask_epi8(_mm_cmpeq_epi32(whole, outOfRange)) & 0xFF) != 0) [[unlikely]] {
                batch.frames[2 * i] = line_head::Retime(head.startFrame, params, rounding);
                batch.frames[2 * i + 1] = line_head::Retime(head.endFrame, params, rounding);
                continue;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&batch.frames[2 * i]),
                             _mm_add_epi32(whole, offset));  // wraps around, as AddWrapping
        }
    }
#endif
    for (; i < count; ++i) {
        batch.frames[2 * i] = line_head::Retime(batch.heads[i].startFrame, params, rounding);
        batch.frames[2 * i + 1] = line_head::Retime(batch.heads[i].endFrame, params, rounding);
    }
}

// The fifth pass: every line's destination form, apart from the output, so
// that no line's digits wait for where the line before it ends.
inline void FormatHeads(Batch& batch, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        FormatHead(batch.places[i].begin, batch.heads[i], batch.frames[2 * i],
                   batch.frames[2 * i + 1], batch.converted[i]);
}

// Whole lines (after the first line of the file), [p, end) ending just
// after an LF, converted straight into `out` a batch at a time.
inline LineCounts ConvertLines(const char* p, const char* end, const RetimeParams& params,
                               CodePage codePage, Rounding rounding, OutputBuffer& out) {
    LineCounts counts;
    // One per thread, made once: a batch made here would zero its line heads
    // (and, in the sanitizer builds, mark its 23 KB of stack) on every call,
    // which costs more than a small block's lines.
    thread_local Batch batch;
    for (;;) {
        const std::size_t count = FindLineFeeds(p, end, batch.feeds, kBatchLines);
        if (count == 0) break;
        counts.lines += static_cast<std::int64_t>(count);
        ReadStarts(batch, count, p, codePage);
        counts.retimed += ReadEnds(batch, count, codePage);
        RetimeFrames(batch, count, params, rounding);
        FormatHeads(batch, count);
        const char* const first = p;
        p = batch.feeds[count - 1] + 1;
        // One reservation for the batch: its bytes and each line's slack.
        char* o = out.Reserve(static_cast<std::size_t>(p - first) + count * kLineSlack);
        for (std::size_t i = 0; i < count; ++i)
            o = WriteLine(o, batch.places[i], batch.converted[i], end);
        out.CommitTo(o);
    }
    return counts;
}

// A line written straight into `out`; [line, lineEnd) without its line end.
inline void EmitLine(const char* line, const char* lineEnd, const RetimeParams& params,
                     CodePage codePage, Rounding rounding, OutputBuffer& out, LineCounts& counts) {
    const auto length = static_cast<std::size_t>(lineEnd - line);
    const LinePlace place{line, lineEnd};
    const LineHead head = line_head::Parse(line, lineEnd, codePage);
    ++counts.lines;
    counts.retimed += head.matched ? 1 : 0;
    // A line of another layout is copied: its frames need no division.
    const std::int32_t start =
        head.matched ? line_head::Retime(head.startFrame, params, rounding) : 0;
    const std::int32_t endFrame =
        head.matched ? line_head::Retime(head.endFrame, params, rounding) : 0;
    ConvertedHead converted;
    FormatHead(line, head, start, endFrame, converted);
    char* const o = out.Reserve(length + kLineSlack);
    out.CommitTo(WriteLine(o, place, converted, lineEnd));
}

}  // namespace tempiro::line_loop
