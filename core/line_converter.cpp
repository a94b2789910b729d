#include "line_converter.h"

#include <optional>

#include "fps_header.h"

namespace tempiro {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// A first line longer than this is no frame-rate declaration: it is held whole
// only up to here. Without the declaration options, only the byte-order mark
// needs the first bytes held.
constexpr std::size_t kRateDeclarationLimit = 64 * 1024;

}  // namespace

LineConverter::LineConverter(const RetimeParams& params, const ConvertOptions& options,
                             bool firstLine)
    : params_(params),
      codePage_(options.codePage),
      rounding_(options.rounding),
      rewriteFpsHeader_(options.rewriteFpsHeader),
      sourceRateFromHeader_(options.sourceRateFromHeader),
      firstLineLimit_(options.rewriteFpsHeader || options.sourceRateFromHeader
                          ? kRateDeclarationLimit
                          : kUtf8ByteOrderMark.size()),
      firstLine_(firstLine) {}

const char* LineConverter::ContinueLine(const char* p, const char* end, OutputBuffer& out) {
    if (p == end) return end;
    if (phase_ == Phase::LineStart) {
        phase_ = firstLine_ ? Phase::First : Phase::Head;
        held_.clear();
        triedAt_ = 0;
    }
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* const lineFeed = static_cast<const char*>(hit);
    const char* const stop = lineFeed != nullptr ? lineFeed : end;

    switch (phase_) {
        case Phase::First:
            held_.append(p, stop);
            if (held_.size() <= firstLineLimit_) {
                if (lineFeed == nullptr) return end;
                std::string_view line = held_;
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                FirstLine(line, out);
                held_.clear();
                return lineFeed + 1;
            }
            LeaveFirstLine(out);
            return SettleHead(lineFeed, end, out);
        case Phase::Head:
            held_.append(p, stop);
            return SettleHead(lineFeed, end, out);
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

void LineConverter::Finish(OutputBuffer& out) {
    switch (phase_) {
        case Phase::LineStart:
            return;
        case Phase::First:
            FirstLine(held_, out);  // a CR at the very end is data
            break;
        case Phase::Head:
            EmitLine(held_.data(), held_.data() + held_.size(), out);
            break;
        case Phase::Rest:
            if (pendingCr_) out.Append("\r", 1);
            pendingCr_ = false;
            EndLine(out);
            break;
    }
    held_.clear();
    phase_ = Phase::LineStart;
    firstLine_ = false;
}

// The first line may carry a byte-order mark, which stays as it is, and may
// declare the frame rate, which is rewritten rather than retimed and can set
// the rate the other lines are converted from.
void LineConverter::FirstLine(std::string_view line, OutputBuffer& out) {
    firstLine_ = false;
    phase_ = Phase::LineStart;
    if (line.starts_with(kUtf8ByteOrderMark)) {
        out.Append(kUtf8ByteOrderMark);
        line.remove_prefix(kUtf8ByteOrderMark.size());
    }
    const std::optional<FpsHeader> declared =
        rewriteFpsHeader_ || sourceRateFromHeader_ ? ReadFpsHeader(line) : std::nullopt;
    if (declared && sourceRateFromHeader_) {
        params_.sourceFps = declared->rate;
        rateFromHeader_ = true;
    }
    if (declared && rewriteFpsHeader_) {
        std::string header;
        AppendRewrittenFpsHeader(header, line, *declared, params_.destFps);
        out.Append(header);
        out.Append("\r\n", 2);
        ++lines_;
        ++retimed_;  // it has the {start}{end} layout and was rewritten
        return;
    }
    EmitLine(line.data(), line.data() + line.size(), out);
}

// A first line too long to be a rate declaration is an ordinary line after its
// byte-order mark; it goes on as a held head.
void LineConverter::LeaveFirstLine(OutputBuffer& out) {
    firstLine_ = false;
    phase_ = Phase::Head;
    if (std::string_view(held_).starts_with(kUtf8ByteOrderMark)) {
        out.Append(kUtf8ByteOrderMark);
        held_.erase(0, kUtf8ByteOrderMark.size());
    }
}

// The held line either ends here (at `lineFeed`) or goes on past `end`.
const char* LineConverter::SettleHead(const char* lineFeed, const char* end, OutputBuffer& out) {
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
void LineConverter::TryHead(OutputBuffer& out) {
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

// Part of a line's rest; a CR at its end may belong to a CR LF and waits.
void LineConverter::PassThrough(const char* p, const char* end, OutputBuffer& out) {
    if (p != end && end[-1] == '\r') {
        pendingCr_ = true;
        --end;
    }
    out.Append(p, static_cast<std::size_t>(end - p));
}

void LineConverter::EndLine(OutputBuffer& out) {
    out.Append("\r\n", 2);
    ++lines_;
    phase_ = Phase::LineStart;
}

}  // namespace tempiro
