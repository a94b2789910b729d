#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tempiro::cli {

// A rate declaration is one short line; the head of a file is read up to the
// first line feed or this many bytes, whichever comes first.
inline constexpr std::size_t kHeadLimit = 4096;

// The rate declared by the first line of a file ("{1}{1}25"), given the first
// bytes of the file. A UTF-8 byte-order mark in front is skipped, and the first
// line ends where the conversion would end it (line feed, CR LF or 0x1A).
std::optional<double> RateFromHead(std::string_view head);

// Reads the head of an open file from its current position; returns the errno
// of a failed read, 0 otherwise. Whatever was read before a failure is kept.
int ReadHead(int fd, std::string& head);

// The declared rate of the file at `path`; nothing when it has none or cannot
// be read (the conversion itself then reports why).
std::optional<double> ReadRateHeader(const std::string& path);

}  // namespace tempiro::cli
