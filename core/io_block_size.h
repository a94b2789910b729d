#pragma once

#include <cstddef>

namespace tempiro {

// How much the conversion reads and writes at a time, unless a caller of the
// engine chooses (tests and the fuzzer choose small blocks at run time, so
// short inputs reach lines and heads that span blocks). Large blocks make few
// system calls.
#ifdef TEMPIRO_IO_BLOCK_SIZE
inline constexpr std::size_t kIoBlockSize = TEMPIRO_IO_BLOCK_SIZE;
#else
inline constexpr std::size_t kIoBlockSize = std::size_t{1} << 20;
#endif

}  // namespace tempiro
