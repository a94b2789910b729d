#pragma once

// The types a run shares with its callers and with the engine below the front
// door (convert_file.h): the host it reports to, the options that change its
// output, its status and what it saw of its input.

#include <cstdint>

#include "code_page.h"
#include "retime_params.h"

namespace tempiro {

// What the caller of a conversion run sees of it while it goes on. Once both
// files are open the run calls BeginBusy, then announces the lines as it
// converts them (ShowProgressUpTo, a block at a time), and calls EndBusy when
// it is over, on success and on failure alike. A run refused while opening
// calls none of them.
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
    OutOfMemory,       // memory for the run could not be had, even on one thread (ENOMEM)
};
// After any failure a destination that is replaced (see destination.h) holds
// exactly its old bytes, or still does not exist, and nothing new is left
// beside it; one written in place (a device, standard output, a hard-linked
// file, a mount point, a file in an append-only folder) keeps what was
// written before the failure.

// What a run saw of its input, for a caller that reports more than the status.
struct RunStatistics {
    std::int64_t linesRead = 0;     // every line, empty ones included
    std::int64_t linesRetimed = 0;  // lines that start with the "{start}{end}" layout
    double sourceFps = 0;           // the rate the lines were converted from
    bool rateFromHeader = false;    // sourceFps came from the file's own rate line
    // The file's rate line (rate_line.h): the rate it declared and its line
    // number, empty lines counted from 1; 0 when it has none.
    double declaredFps = 0;
    std::int64_t rateLineNumber = 0;
};

// Everything beyond the rates and the offset that changes the output. The
// defaults are the program's own behaviour.
struct ConvertOptions {
    CodePage codePage;
    Rounding rounding = Rounding::Truncate;
    // A rate line near the top (rate_line.h) is always rewritten to declare
    // the destination rate. With this, the rate it declares is also the rate
    // every line of the file is converted from, the lines above it included,
    // instead of RetimeParams::sourceFps.
    bool sourceRateFromHeader = false;
    // A file without a rate line gets one as its first line (after a
    // byte-order mark); off by default, as some players show it as text.
    bool insertRateLine = false;
    // How many threads convert a large input: 0 follows the machine, 1 keeps
    // the whole run on the calling thread. The output is the same either way.
    unsigned threads = 0;
};

}  // namespace tempiro
