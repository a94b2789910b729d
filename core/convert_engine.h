#pragma once

#include <cstdint>

#include "convert_file.h"

namespace tempiro {

// What a finished (or failed) run between two descriptors found.
struct EngineResult {
    ConvertStatus status = ConvertStatus::Converted;  // Converted, ReadFailed or WriteFailed
    int error = 0;                                    // the errno of the failure, 0 otherwise
    RunStatistics statistics;
};

// Moves the bytes of one conversion: reads `sourceFd` to its end (or to the
// 0x1A byte), converts every line and writes the result to `destFd`. Opening,
// locking, closing and the busy bracket are the caller's; this only reads,
// converts, writes and reports progress. Never throws.
EngineResult ConvertBytes(int sourceFd, int destFd, const RetimeParams& params, ConvertHost& host,
                          const ConvertOptions& options);

}  // namespace tempiro
