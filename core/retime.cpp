/*
 * Provides thin entry points over line_head for one frame or one line. ParseLineHead finds the
 * fields, RetimeHead runs them through line_head::Format into a caller's buffer, and
 * AppendRetimedLine joins the untouched prefix, the new fields and the rest.
 */
#include "retime.h"

#include "line_head.h"  // the field rule and the digits, shared with the engine

namespace tempiro {

std::int32_t RetimeFrame(std::int32_t frame, const RetimeParams& params, Rounding rounding) {
    return line_head::Retime(frame, params, rounding);
}

LineHead ParseLineHead(std::string_view line, CodePage codePage) {
    return line_head::Parse(line.data(), line.data() + line.size(), codePage);
}

std::string_view FormatFramePair(FramePairText& buffer, std::int32_t startFrame,
                                 std::int32_t endFrame) {
    // The inner call writes the start field and returns the position after it, and the end field
    // follows: 12 and 34 give "{12}{34}", eight bytes.
    char* const out = line_head::WriteBracedFrame(
        line_head::WriteBracedFrame(buffer.data(), startFrame), endFrame);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

RetimedHead RetimeHead(std::string_view line, const RetimeParams& params, CodePage codePage,
                       Rounding rounding, FramePairText& buffer) {
    return line_head::Format(ParseLineHead(line, codePage), params, rounding, buffer.data());
}

void AppendRetimedLine(std::string& out, std::string_view line, const RetimeParams& params,
                       CodePage codePage, Rounding rounding) {
    FramePairText buffer;
    const RetimedHead head = RetimeHead(line, params, codePage, rounding, buffer);
    if (!head.matched) {
        out.append(line);
        return;
    }
    // The bytes before the fields and those from restOffset on are copied byte for byte. Only the
    // fields themselves change.
    out.append(line.substr(0, head.keptPrefix));
    out.append(head.frames);
    out.append(line.substr(head.restOffset));
}

std::string RetimeLine(std::string_view line, const RetimeParams& params, CodePage codePage,
                       Rounding rounding) {
    std::string out;
    out.reserve(line.size() + 16);
    AppendRetimedLine(out, line, params, codePage, rounding);
    out += '\n';
    return out;
}

}  // namespace tempiro
