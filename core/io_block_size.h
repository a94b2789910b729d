#pragma once

#include <cstddef>

namespace tempiro {

// How much the conversion reads and writes at a time. Large blocks make few
// system calls; the fuzz build makes them small so that short inputs already
// reach the paths where lines span blocks and the buffers grow.
#ifdef TEMPIRO_IO_BLOCK_SIZE
inline constexpr std::size_t kIoBlockSize = TEMPIRO_IO_BLOCK_SIZE;
#else
inline constexpr std::size_t kIoBlockSize = std::size_t{1} << 20;
#endif

}  // namespace tempiro
