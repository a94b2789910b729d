#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "code_page.h"
#include "head_scanner.h"
#include "line_loop.h"
#include "line_store.h"
#include "output_buffer.h"
#include "retime_params.h"
#include "run_types.h"

namespace tempiro {

struct RateLine;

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
// Whole lines in memory go through the faster line_loop::ConvertLines.
class StreamConverter {
public:
    // The first byte given is the first byte of the file. Without a
    // `store` a head is held however long it gets.
    StreamConverter(const RetimeParams& params, const ConvertOptions& options,
                    LineStore* store = nullptr, std::size_t holdLimit = kHoldLimit);

    // How much of a line's head is held in memory at most, by default.
    static constexpr std::size_t kHoldLimit = 64 * 1024;

    // The strings a converter holds lines in. A caller that converts input
    // after input keeps one and lends it to each converter in turn, so their
    // room is had once.
    struct Memory {
        std::string held;
        std::string topLines;
        std::string rateLine;
        LineStore::Memory store;
    };
    // Works in `memory` from here on: its strings, emptied, room and all;
    // the store's buffers go to the store. Before the first byte.
    void Borrow(Memory& memory);
    // Gives the strings and the store's buffers back to `memory`; one whose
    // room grew past `most` bytes is freed instead. The converter is done.
    void GiveBack(Memory& memory, std::size_t most);

    // Called with the output so far when a long line written as it stands
    // has made much of it, to write it out and clear it.
    void SetDrain(std::function<void(OutputBuffer&)> drain) { drain_ = std::move(drain); }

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
        line_loop::LineCounts counts;
        line_loop::EmitLine(line, lineEnd, params_, codePage_, rounding_, out, counts);
        lines_ += counts.lines;
        retimed_ += counts.retimed;
    }

private:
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
    std::string rateLine_;     // a rate line as it is written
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
