#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tempiro::cli {
namespace {

void WriteLine(std::string_view text) {
    std::fprintf(stderr, "tempiro-cli: %.*s\n", static_cast<int>(text.size()), text.data());
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

void ReportUsageError(std::string_view text) {
    WriteLine(text);
    std::fputs("Try 'tempiro-cli --help' for more information.\n", stderr);
}

void ReportFailure(std::string_view text) { WriteLine(text); }

std::string SourceName(const std::string& path) {
    return path == "-" ? "standard input" : Quoted(path);
}

std::string DestName(const std::string& path) {
    return path == "-" ? "standard output" : Quoted(path);
}

std::string GroupedCount(std::int64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && digits[at - 1] != '-' && (digits.size() - at) % 3 == 0) grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string Reason(int systemError) {
    if (systemError == 0) return "unknown error";
    return std::strerror(systemError);
}

std::string OpenReason(int systemError, Opening opening) {
    // Only opening takes a lock; strerror's text for its refusal ("Resource
    // temporarily unavailable") would not tell the user why.
    if (systemError == EWOULDBLOCK) return "it is locked by another process";
    // Only a descriptor handed over is checked for its mode; a path's open
    // never says EBADF.
    if (systemError == EBADF)
        return opening == Opening::ForWriting ? "it is not open for writing"
                                              : "it is not open for reading";
    return Reason(systemError);
}

}  // namespace tempiro::cli
