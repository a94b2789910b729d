#pragma once

#include <cstddef>

namespace tempiro {

// How much the conversion reads and writes at a time, unless a caller of the
// engine chooses (tests and the fuzzer choose small blocks at run time, so
// short inputs reach lines and heads that span blocks). Large blocks make few
// system calls; 256 KiB measured best here: a block and its output still sit
// in the processor's cache while they are converted and written (1 MiB blocks
// took a fifth longer on two threads).
#ifdef TEMPIRO_IO_BLOCK_SIZE
inline constexpr std::size_t kIoBlockSize = TEMPIRO_IO_BLOCK_SIZE;
#else
inline constexpr std::size_t kIoBlockSize = std::size_t{256} << 10;
#endif

}  // namespace tempiro
