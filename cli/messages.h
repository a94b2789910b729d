#pragma once

#include <string>
#include <string_view>

namespace tempiro::cli {

// The program's standard-error lines. Each report is one line starting with the
// program's name; a usage error adds a pointer to --help.
void ReportUsageError(std::string_view text);
void ReportFailure(std::string_view text);

// A path as messages show it: 'x.sub' in quotes, "-" as the standard stream it
// stands for.
std::string SourceName(const std::string& path);
std::string DestName(const std::string& path);

// Plain-English reason for a system error number.
std::string Reason(int systemError);

}  // namespace tempiro::cli
