#pragma once

#include <cstdint>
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

// 1234567 -> "1,234,567": counts read the same in every locale.
std::string GroupedCount(std::int64_t count);

// Plain-English reason for a system error number, for a failed read or write.
std::string Reason(int systemError);

// What a file was opened for.
enum class Opening { ForReading, ForWriting };

// The reason a file could not be opened for a run: as Reason, except that
// EWOULDBLOCK is a lock another process holds (flock's answer), and EBADF is a
// standard stream that is closed or open the wrong way (">&-", "0>file").
std::string OpenReason(int systemError, Opening opening);

}  // namespace tempiro::cli
