/*
 * Finds a frame-rate declaration in a file's first line without reading the whole file.
 * ReadRateHeader opens the path, ReadHead gathers bytes up to a line feed or kHeadLimit, and
 * RateFromHead cuts that head to its first line and hands it to ReadFpsHeader.
 */
#include "fps_header_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fps_header.h"

namespace tempiro::cli {

std::optional<double> RateFromHead(std::string_view head) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    std::string_view line = head.substr(0, head.find_first_of("\n\x1A"));
    // The CR is dropped only when a line feed follows it, so a line ending "25\r" at 0x1A or at
    // the end of the head keeps it.
    if (line.ends_with('\r') && line.size() < head.size() && head[line.size()] == '\n') {
        line.remove_suffix(1);
    }
    if (const auto header = ReadFpsHeader(line)) return header->rate;
    return std::nullopt;
}

int ReadHead(int fd, std::string& head) {
    char buffer[kHeadLimit];
    // Each read asks only for the room left under kHeadLimit, and an interrupted read is retried.
    while (head.size() < kHeadLimit && head.find('\n') == std::string::npos) {
        const ssize_t got = read(fd, buffer, kHeadLimit - head.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return 0;
}

std::optional<double> ReadRateHeader(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string head;
    const int error = ReadHead(fd, head);
    close(fd);
    if (error != 0) return std::nullopt;
    return RateFromHead(head);
}

}  // namespace tempiro::cli
