#pragma once

#include <cstdint>
#include <string>

#include "code_page.h"
#include "retime_params.h"

namespace tempiro {

// What the caller of a conversion run sees of it while it goes on. The run calls
// BeginBusy once before the first line and EndBusy once after the last, on
// success and on failure alike, and ShowProgress once per line in between.
class ConvertHost {
public:
    virtual ~ConvertHost() = default;
    // The Nth line of the file is announced as N + 1 (the count starts at 1 and
    // is raised before each line); it stops rising at the 32-bit maximum.
    virtual void ShowProgress(std::int32_t lineNumber) = 0;
    // The lines announced as firstLine up to lastLine are done, in one call: a
    // run converts in blocks and reports a block at a time. Numbers are as
    // ShowProgress's and come in order; a host whose display is costly can
    // take the batch at once. The default announces each line on its own.
    virtual void ShowProgressUpTo(std::int32_t firstLine, std::int32_t lastLine) {
        for (std::int64_t line = firstLine; line <= lastLine; ++line)
            ShowProgress(static_cast<std::int32_t>(line));
    }
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
};

enum class ConvertStatus {
    Converted,         // the whole input was converted and written out
    SourceOpenFailed,  // nothing else happened
    DestOpenFailed,    // the source was opened and closed again; no file made or emptied
    ReadFailed,        // reading the source failed part-way
    WriteFailed,       // writing (or the final write-out, or closing) the destination failed
};

// What a run saw of its input, for a caller that reports more than the status.
struct RunStatistics {
    std::int64_t linesRead = 0;     // every line, empty ones included
    std::int64_t linesRetimed = 0;  // lines that start with the "{start}{end}" layout
    double sourceFps = 0;           // the rate the lines were converted from
    bool rateFromHeader = false;    // sourceFps came from the file's own "{1}{1}RATE" line
};

struct ConvertOutcome {
    ConvertStatus status = ConvertStatus::Converted;
    // For ReadFailed the source, for WriteFailed the destination, made absolute
    // against the current directory when the file was opened. Empty otherwise.
    std::string path;
    // The system's errno for the failure, 0 when there is none; for messages.
    int systemError = 0;
    // DestOpenFailed because the destination is the source file under another
    // name (a link, a relative path, ...); systemError is 0 then.
    bool destIsSource = false;
    RunStatistics statistics;  // filled as far as the run got
};

// Everything beyond the rates and the offset that changes the output. The
// defaults are the program's own behaviour.
struct ConvertOptions {
    CodePage codePage;
    Rounding rounding = Rounding::Truncate;
    // A first line "{1}{1}RATE" declares the file's rate: it is rewritten as
    // "{1}{1}" with the destination rate instead of being retimed.
    bool rewriteFpsHeader = false;
    // When the first line declares a rate, the other lines are converted from
    // that rate instead of RetimeParams::sourceFps.
    bool sourceRateFromHeader = false;
    // How many threads convert a large input: 0 follows the machine, 1 keeps
    // the whole run on the calling thread. The output is the same either way.
    unsigned threads = 0;
};

// Converts the file at sourcePath into destPath. Both files are locked
// exclusively for the run; a destination that is the source file under another
// name is refused before anything is written. Never throws, never shows anything.
ConvertOutcome ConvertFile(const std::string& sourcePath, const std::string& destPath,
                           const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options = {});

// The same conversion between two descriptors the caller opened (standard input
// and output for the command line). No locking; the caller closes them. `sourceName`
// and `destName` are what a failure's outcome names.
ConvertOutcome ConvertStream(int sourceFd, int destFd, const std::string& sourceName,
                             const std::string& destName, const RetimeParams& params,
                             ConvertHost& host, const ConvertOptions& options = {});

}  // namespace tempiro
