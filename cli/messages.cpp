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

std::string Reason(int systemError) {
    // flock's answer when another process holds the file; strerror's text for
    // it ("Resource temporarily unavailable") would not tell the user why.
    if (systemError == EWOULDBLOCK) return "it is locked by another process";
    if (systemError == 0) return "unknown error";
    return std::strerror(systemError);
}

}  // namespace tempiro::cli
