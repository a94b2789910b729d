#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_stream.h"
#include "io_block_size.h"
#include "run_types.h"

namespace tempiro {

// What a finished (or failed) run between a source and a destination found.
struct EngineResult {
    // Converted, ReadFailed, WriteFailed or OutOfMemory
    ConvertStatus status = ConvertStatus::Converted;
    int error = 0;  // the errno of the failure (ENOMEM when memory ran out), 0 otherwise
    RunStatistics statistics;
};

// Moves the bytes of one conversion: reads `sourceFd` to its end (or to the
// 0x1A byte), converts every line and writes the result to `destFd`. Opening,
// locking, closing and the busy bracket are the caller's; this only reads,
// converts, writes and reports progress. A large input is converted on
// several threads (options.threads): the calling thread and helpers of the
// process's pool (worker_pool.h), which are done with the run when the call
// returns and wait for the next. The host is called only from the calling
// thread. Running out of memory is an OutOfMemory with ENOMEM; nothing is
// thrown.
EngineResult ConvertBytes(int sourceFd, int destFd, const RetimeParams& params, ConvertHost& host,
                          const ConvertOptions& options);

// The same over any source and sink, in blocks of `blockSize` bytes (the
// output is the same for every block size and thread count; tests and the
// fuzzer choose small ones).
EngineResult ConvertBytes(ByteSource& source, ByteSink& sink, const RetimeParams& params,
                          ConvertHost& host, const ConvertOptions& options,
                          std::size_t blockSize = kIoBlockSize);

// How many threads convert when the options ask for `requested` (0: as many
// as the machine has cores, up to a few).
unsigned ConvertingThreads(unsigned requested);

}  // namespace tempiro
