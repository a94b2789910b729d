#include "convert_engine.h"

#include <limits>
#include <optional>
#include <string_view>

#include "fps_header.h"
#include "line_reader.h"
#include "line_writer.h"
#include "number_rules.h"
#include "retime.h"

namespace tempiro {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

void WriteLine(LineWriter& writer, std::string_view line, const RetimeParams& params,
               const ConvertOptions& options, RunStatistics& statistics) {
    FramePairText buffer;
    const RetimedHead head = RetimeHead(line, params, options.codePage, options.rounding, buffer);
    if (head.matched) {
        ++statistics.linesRetimed;
        writer.Append(head.frames);
        writer.Append(line.substr(head.restOffset));
    } else {
        writer.Append(line);  // empty lines and any other layout go through unchanged
    }
    writer.EndLine();
}

// The first line may carry a byte-order mark, which stays as it is, and may
// declare the frame rate, which is rewritten rather than retimed and can set
// the rate the other lines are converted from.
void WriteFirstLine(LineWriter& writer, std::string_view line, RetimeParams& params,
                    const ConvertOptions& options, RunStatistics& statistics) {
    if (line.starts_with(kUtf8ByteOrderMark)) {
        writer.Append(kUtf8ByteOrderMark);
        line.remove_prefix(kUtf8ByteOrderMark.size());
    }
    const std::optional<double> declared = options.rewriteFpsHeader || options.sourceRateFromHeader
                                               ? ReadFpsHeader(line)
                                               : std::nullopt;
    if (declared && options.sourceRateFromHeader) {
        params.sourceFps = *declared;
        statistics.sourceFps = *declared;
        statistics.rateFromHeader = true;
    }
    if (declared && options.rewriteFpsHeader) {
        writer.Append("{1}{1}");
        writer.Append(FormatShortest15(params.destFps));
        writer.EndLine();
        return;
    }
    WriteLine(writer, line, params, options, statistics);
}

}  // namespace

EngineResult ConvertBytes(int sourceFd, int destFd, const RetimeParams& givenParams,
                          ConvertHost& host, const ConvertOptions& options) {
    EngineResult result;
    RunStatistics& statistics = result.statistics;
    RetimeParams params = givenParams;
    statistics.sourceFps = params.sourceFps;
    LineReader reader(sourceFd);
    LineWriter writer(destFd);
    std::int32_t lineCounter = 1;
    std::string_view line;
    for (bool first = true; reader.Next(line); first = false) {
        if (lineCounter < std::numeric_limits<std::int32_t>::max()) ++lineCounter;
        ++statistics.linesRead;
        host.ShowProgress(lineCounter);
        if (first)
            WriteFirstLine(writer, line, params, options, statistics);
        else
            WriteLine(writer, line, params, options, statistics);
        if (writer.failed()) break;
    }
    if (reader.error() != 0) {
        writer.Flush();
        result.status = ConvertStatus::ReadFailed;
        result.error = reader.error();
    } else if (!writer.Flush()) {
        result.status = ConvertStatus::WriteFailed;
        result.error = writer.error();
    }
    return result;
}

}  // namespace tempiro
