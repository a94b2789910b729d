#pragma once

// The front door of a conversion run, every front end's way in: the files
// are opened and locked by the disk policy, the bytes moved by the engine
// (convert_engine.h), and what came of it is returned as a value. The types
// the run shares with the engine are in run_types.h.

#include <string>
#include <utility>

#include "retime_params.h"
#include "run_types.h"

namespace tempiro {

// What came of a run, for the front end to report.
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

}  // namespace tempiro
