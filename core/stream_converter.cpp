#include "stream_converter.h"

#include <optional>
#include <utility>  // exchange

#include "rate_line.h"

namespace tempiro {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The top of a file is held while it may hold a rate line, but not beyond
// this: a rate line is short, and the lines above it are few. Past it the
// search ends and the held lines go out as ordinary lines.
constexpr std::size_t kTopLimit = 64 * 1024;

// A UTF-8 byte-order mark at the start of the file goes out at once and stays
// as it is; returns its length in `line` (0 when there is none).
std::size_t PassByteOrderMark(std::string_view line, OutputBuffer& out) {
    if (!line.starts_with(kUtf8ByteOrderMark)) return 0;
    out.Append(kUtf8ByteOrderMark);
    return kUtf8ByteOrderMark.size();
}

}  // namespace

StreamConverter::StreamConverter(const RetimeParams& params, const ConvertOptions& options,
                                 LineStore* store, std::size_t holdLimit)
    : params_(params),
      codePage_(options.codePage),
      rounding_(options.rounding),
      sourceRateFromHeader_(options.sourceRateFromHeader),
      insertRateLine_(options.insertRateLine),
      fileStart_(true),
      searching_(true),
      store_(store),
      holdLimit_(holdLimit),
      scanner_(options.codePage) {}

void StreamConverter::Borrow(Memory& memory) {
    held_ = std::move(memory.held);
    topLines_ = std::move(memory.topLines);
    rateLine_ = std::move(memory.rateLine);
    held_.clear();
    topLines_.clear();
    rateLine_.clear();
    if (store_ != nullptr) store_->Borrow(memory.store);
}

void StreamConverter::GiveBack(Memory& memory, std::size_t most) {
    const auto keep = [most](std::string& from, std::string& to) {
        to = std::move(from);
        if (to.capacity() > most) std::string().swap(to);
        to.clear();
    };
    keep(held_, memory.held);
    keep(topLines_, memory.topLines);
    keep(rateLine_, memory.rateLine);
    if (store_ != nullptr) store_->GiveBack(memory.store);
}

const char* StreamConverter::ContinueLine(const char* p, const char* end, std::uint64_t offset,
                                          OutputBuffer& out) {
    if (p == end) return end;
    if (phase_ == Phase::LineStart) {
        phase_ = searching_ ? Phase::Top : Phase::Head;
        held_.clear();
        triedAt_ = 0;
    }
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* const lineFeed = static_cast<const char*>(hit);
    const char* const stop = lineFeed != nullptr ? lineFeed : end;

    switch (phase_) {
        case Phase::Top:
            held_.append(p, stop);
            if (held_.size() + topLines_.size() <= kTopLimit) {
                if (lineFeed == nullptr) return end;
                std::string_view line = held_;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                TopLine(line, out);
                held_.clear();
                return lineFeed + 1;
            }
            LeaveTop(out);
            return SettleHead(lineFeed, end, out);
        case Phase::Head:
            return HoldHead(p, stop, lineFeed, end, offset, out);
        case Phase::LongHead:
            return ScanHead(p, stop, lineFeed, end, offset, out);
        case Phase::Rest:
            if (pendingCr_) {
                pendingCr_ = false;
                if (lineFeed == p) {  // CR LF across two pieces
                    EndLine(out);
                    return lineFeed + 1;
                }
                out.Append("\r", 1);
            }
            if (lineFeed != nullptr) {
                const char* lineEnd = lineFeed;
                if (lineEnd != p && lineEnd[-1] == '\r') --lineEnd;
                out.Append(p, static_cast<std::size_t>(lineEnd - p));
                EndLine(out);
                return lineFeed + 1;
            }
            PassThrough(p, end, out);
            return end;
        case Phase::LineStart:
            break;
    }
    return end;
}

void StreamConverter::Finish(OutputBuffer& out) {
    switch (phase_) {
        case Phase::LineStart:
            break;
        case Phase::Top:
            TopLine(held_, out);  // a CR at the very end is data
            break;
        case Phase::Head:
            EmitLine(held_.data(), held_.data() + held_.size(), out);
            break;
        case Phase::LongHead:  // it never settled: written as it stands, a CR at its end too
            WriteHeld(0, scanner_.taken(), out);
            ForgetHeld();
            EndLine(out);
            break;
        case Phase::Rest:
            if (pendingCr_) out.Append("\r", 1);
            pendingCr_ = false;
            EndLine(out);
            break;
    }
    if (searching_) EndSearch(out);  // a file of fewer lines than the search looks at
    held_.clear();
    phase_ = Phase::LineStart;
}

// One whole line at the top of the file: the first may start with a
// byte-order mark, which goes out at once and stays as it is. Lines are held
// until the rate line is found or cannot come any more, because with
// sourceRateFromHeader a rate line on the third line sets the rate of the
// two above it. Once it is found nothing needs holding; a second line of
// its form among the first three still declares a rate to a player (ffmpeg
// takes the last), so it is rewritten to declare the destination rate too.
void StreamConverter::TopLine(std::string_view line, OutputBuffer& out) {
    phase_ = Phase::LineStart;
    if (std::exchange(fileStart_, false)) line.remove_prefix(PassByteOrderMark(line, out));
    ++topLineCount_;
    std::optional<RateLine> rateLine;
    if (CountsTowardRateLine(line)) {
        ++countedTopLines_;
        rateLine = ReadRateLine(line, codePage_);
    }
    if (rateLine) {
        if (rateLineNumber_ == 0) TakeRateLine(*rateLine);
        WriteRateLine(line, *rateLine, out);
    } else if (rateLineNumber_ != 0) {
        EmitLine(line.data(), line.data() + line.size(), out);
    } else {
        topLines_.append(line);
        topLines_ += '\n';
    }
    if (countedTopLines_ == kRateLineDepth) EndSearch(out);
}

// The file's rate line: it may set the rate of every line, and the lines
// held above it go out now, converted at that rate.
void StreamConverter::TakeRateLine(const RateLine& rateLine) {
    declaredFps_ = rateLine.rate;
    rateLineNumber_ = topLineCount_;
    insertRateLine_ = false;
    if (!sourceRateFromHeader_) return;
    params_.sourceFps = rateLine.rate;
    rateFromHeader_ = true;
    // Exact scaling stays exact with the declared rate, when it fits.
    if (params_.exactMap) {
        params_.exactMap = rateLine.exactRate && params_.exactDestFps
                               ? ScaleMap(*rateLine.exactRate, *params_.exactDestFps)
                               : std::nullopt;
    }
}

// A rate line, after the held lines, declaring the destination rate.
void StreamConverter::WriteRateLine(std::string_view line, const RateLine& rateLine,
                                    OutputBuffer& out) {
    EmitTopLines(out);
    rateLine_.clear();
    AppendRateLine(rateLine_, line, rateLine, params_);
    out.Append(rateLine_);
    out.Append("\r\n", 2);
    ++lines_;
    ++retimed_;  // it has the {start}{end} layout and was rewritten
}

// The lines held so far go out, converted at the rate now settled.
void StreamConverter::EmitTopLines(OutputBuffer& out) {
    for (std::size_t at = 0; at < topLines_.size();) {
        const std::size_t lineFeed = topLines_.find('\n', at);
        EmitLine(topLines_.data() + at, topLines_.data() + lineFeed, out);
        at = lineFeed + 1;
    }
    topLines_.clear();
}

// The search is over: the held lines go out, after the new rate line when
// one is to be added.
void StreamConverter::EndSearch(OutputBuffer& out) {
    searching_ = false;
    if (insertRateLine_) {
        if (const std::optional<std::string> rateLine = NewRateLine(params_)) {
            out.Append(*rateLine);
            out.Append("\r\n", 2);
        }
    }
    EmitTopLines(out);
}

// A line at the top too long to be held: the search ends before it, and it
// goes on as a held head (after its byte-order mark, if it is the first).
void StreamConverter::LeaveTop(OutputBuffer& out) {
    if (std::exchange(fileStart_, false)) held_.erase(0, PassByteOrderMark(held_, out));
    EndSearch(out);
    phase_ = Phase::Head;
}

// The held line either ends here (at `lineFeed`) or goes on past `end`.
const char* StreamConverter::SettleHead(const char* lineFeed, const char* end, OutputBuffer& out) {
    if (lineFeed != nullptr) {
        const char* lineEnd = held_.data() + held_.size();
        if (!held_.empty() && held_.back() == '\r') --lineEnd;
        EmitLine(held_.data(), lineEnd, out);
        phase_ = Phase::LineStart;
        held_.clear();
        return lineFeed + 1;
    }
    // Trying again only once the held bytes doubled keeps a head of any
    // length linear to settle.
    if (held_.size() >= 2 * triedAt_) TryHead(out);
    return end;
}

// Settles the head of the held line if the bytes so far decide it: then the
// head is written (retimed or not) with what followed it, and the rest of the
// line is passed through as it comes.
void StreamConverter::TryHead(OutputBuffer& out) {
    bool undecided = false;
    const char* const begin = held_.data();
    const char* const end = begin + held_.size();
    const LineHead head = line_head::Parse(begin, end, codePage_, &undecided);
    triedAt_ = held_.size();
    if (undecided) return;
    const char* rest = begin;
    if (head.matched) {
        ++retimed_;
        char frames[32];
        const RetimedHead retimed = line_head::Format(head, params_, rounding_, frames);
        out.Append(begin, retimed.keptPrefix);
        out.Append(retimed.frames);
        rest = begin + retimed.restOffset;
    }
    phase_ = Phase::Rest;
    pendingCr_ = false;
    PassThrough(rest, end, out);
    held_.clear();
}

// More of a held line: held while it fits the hold limit; past it, the head
// is scanned on and the bytes go to the store.
const char* StreamConverter::HoldHead(const char* p, const char* stop, const char* lineFeed,
                                      const char* end, std::uint64_t offset, OutputBuffer& out) {
    const std::size_t room = held_.size() < holdLimit_ ? holdLimit_ - held_.size() : 0;
    if (store_ == nullptr || static_cast<std::size_t>(stop - p) <= room) {
        held_.append(p, stop);
        return SettleHead(lineFeed, end, out);
    }
    held_.append(p, room);
    TryHead(out);
    if (phase_ == Phase::Rest) return ContinueLine(p + room, end, offset + room, out);
    phase_ = Phase::LongHead;
    scanner_ = HeadScanner(codePage_);
    scanner_.Feed(held_.data(), held_.size());  // settles nothing: TryHead just said so
    lastHeldCr_ = !held_.empty() && held_.back() == '\r';
    return ScanHead(p + room, stop, lineFeed, end, offset + room, out);
}

const char* StreamConverter::ScanHead(const char* p, const char* stop, const char* lineFeed,
                                      const char* end, std::uint64_t offset, OutputBuffer& out) {
    const std::size_t taken = scanner_.Feed(p, static_cast<std::size_t>(stop - p));
    store_->Keep(p, taken, offset);
    if (taken > 0) lastHeldCr_ = p[taken - 1] == '\r';
    if (scanner_.settled()) {
        // A CR that refused the head may be the one before the LF: it waits.
        const bool crWaits = !scanner_.head().matched && lastHeldCr_;
        WriteLongHead(crWaits, out);
        phase_ = Phase::Rest;
        pendingCr_ = crWaits;
        return ContinueLine(p + taken, end, offset + taken, out);
    }
    if (lineFeed == nullptr) return end;
    // The line ended before its head settled: it is written as it stands.
    WriteHeld(0, scanner_.taken() - (lastHeldCr_ ? 1 : 0), out);
    ForgetHeld();
    EndLine(out);
    return lineFeed + 1;
}

// The settled head of a long line, then what followed it so far (but for
// its last byte, when `holdLast`).
void StreamConverter::WriteLongHead(bool holdLast, OutputBuffer& out) {
    const LineHead& head = scanner_.head();
    std::uint64_t rest = 0;
    if (head.matched) {
        ++retimed_;
        char frames[32];
        const RetimedHead retimed = line_head::Format(head, params_, rounding_, frames);
        WriteHeld(0, retimed.keptPrefix, out);
        out.Append(retimed.frames);
        rest = retimed.restOffset;
    }
    WriteHeld(rest, scanner_.taken() - (holdLast ? 1 : 0), out);
    ForgetHeld();
}

// The bytes [from, to) of the long line: held_, then the store's.
void StreamConverter::WriteHeld(std::uint64_t from, std::uint64_t to, OutputBuffer& out) {
    const std::uint64_t held = held_.size();
    if (from < held) {
        const std::uint64_t stop = to < held ? to : held;
        out.Append(held_.data() + from, static_cast<std::size_t>(stop - from));
        from = stop;
    }
    if (from >= to) return;
    store_->Replay(from - held, to - from, [&](const char* bytes, std::size_t size) {
        out.Append(bytes, size);
        if (drain_ && out.size() >= LineStore::kPiece) drain_(out);
    });
}

// The held bytes go, their room stays for the next line (the caller bounds
// what is kept past the run).
void StreamConverter::ForgetHeld() {
    held_.clear();
    store_->Clear();
}

// Part of a line's rest; a CR at its end may belong to a CR LF and waits.
void StreamConverter::PassThrough(const char* p, const char* end, OutputBuffer& out) {
    if (p != end && end[-1] == '\r') {
        pendingCr_ = true;
        --end;
    }
    out.Append(p, static_cast<std::size_t>(end - p));
}

void StreamConverter::EndLine(OutputBuffer& out) {
    out.Append("\r\n", 2);
    ++lines_;
    phase_ = Phase::LineStart;
}

}  // namespace tempiro
