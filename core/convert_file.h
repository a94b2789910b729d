#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

// One side of a run: a file named by its path, or a descriptor the caller
// opened and closes itself (standard input or output), which outcomes call
// `name`. A path that names a descriptor of the process (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N; of the sources only standard input) is taken
// as that descriptor, where it stands (DescriptorNamed in disk_policy.h).
struct RunFile {
    std::string path;  // the path, or the descriptor's name
    int fd = -1;       // -1 for a file named by its path

    static RunFile Named(std::string path) { return {std::move(path), -1}; }
    static RunFile Descriptor(int fd, std::string name) { return {std::move(name), fd}; }
};

// Converts `source` into `dest`, every front end's way in. The source is
// opened for reading (never a directory) and locked for the run; a source
// descriptor must be open for reading and not be a directory. The destination
// is opened and locked before anything is written, refused when it is the
// source file under another name, and then replaced or written in place as
// destination.h describes. Descriptors are checked before any file is opened.
// Never throws (running out of memory part-way is an OutOfMemory, which names
// no file), never shows anything.
ConvertOutcome Convert(const RunFile& source, const RunFile& dest, const RetimeParams& params,
                       ConvertHost& host, const ConvertOptions& options = {});

// Convert between two paths.
ConvertOutcome ConvertFile(const std::string& sourcePath, const std::string& destPath,
                           const RetimeParams& params, ConvertHost& host,
                           const ConvertOptions& options = {});

// Convert between two descriptors the caller opened and closes; `sourceName`
// and `destName` are what a failure's outcome names.
ConvertOutcome ConvertStream(int sourceFd, int destFd, const std::string& sourceName,
                             const std::string& destName, const RetimeParams& params,
                             ConvertHost& host, const ConvertOptions& options = {});

}  // namespace tempiro
