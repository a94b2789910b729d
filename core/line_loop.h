#pragma once

// The hot loop of the conversion: whole lines that lie in memory, converted
// where they lie straight into an output buffer. Inline, so the field rule of
// line_head.h runs without a call per line. It knows nothing of pieces,
// threads or files; a line cut by a block edge goes through StreamConverter.

#include <cstddef>
#include <cstdint>
#include <cstring>  // memchr, memcpy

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
// CR LF, and the overshoot of a wide copy.
inline constexpr std::size_t kLineSlack = line_head::kMaxGrowth + 2 + 16;
// The most the output is grown by ahead of the lines that need it.
inline constexpr std::size_t kAhead = std::size_t{1} << 16;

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

// Writes the destination form of a matched head at `o` and returns where
// the line's unchanged rest begins. A retimed start field is written in
// place; only a kept one ("{DEFAULT}") needs its bytes copied first.
[[gnu::always_inline]] inline const char* WriteHead(const LineHead& head,
                                                    const RetimeParams& params, Rounding rounding,
                                                    const char* line, char*& o) {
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
[[gnu::always_inline]] inline char* CopyRest(char* o, const char* from, const char* to,
                                             const char* readable) {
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

// Writes the destination form of the line [line, lineEnd) at `o`: its head
// retimed, its rest, CR LF; returns the end. The source may be read up to
// `readable`; `retimed` counts a line of the "{start}{end}" layout.
[[gnu::always_inline]] inline char* WriteLine(char* o, const char* line, const char* lineEnd,
                                              const char* readable, const RetimeParams& params,
                                              CodePage codePage, Rounding rounding,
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

// Whole lines (after the first line of the file), [p, end) ending just
// after an LF. The hot loop: each line is converted where it lies,
// straight into `out`; what it needs stays in registers.
inline LineCounts ConvertLines(const char* p, const char* end, const RetimeParams& params,
                               CodePage codePage, Rounding rounding, OutputBuffer& out) {
    std::int64_t lines = 0;
    std::int64_t retimed = 0;
    char* o = out.Reserve(0);
    char* room = o;  // the end of the room reserved so far
    while (p != end) {
        const char* const lineFeed = FindLineFeed(p, end);
        if (lineFeed == nullptr) break;
        const char* const lineEnd = lineFeed != p && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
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
    return {lines, retimed};
}

// A line written straight into `out`; [line, lineEnd) without its line end.
inline void EmitLine(const char* line, const char* lineEnd, const RetimeParams& params,
                     CodePage codePage, Rounding rounding, OutputBuffer& out, LineCounts& counts) {
    const auto length = static_cast<std::size_t>(lineEnd - line);
    char* const o = out.Reserve(length + kLineSlack);
    ++counts.lines;
    out.CommitTo(WriteLine(o, line, lineEnd, lineEnd, params, codePage, rounding, counts.retimed));
}

}  // namespace tempiro::line_loop
