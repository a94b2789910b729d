#pragma once

#include <string>

namespace tempiro {

// The path made absolute against the current directory, with "." and ".."
// steps and doubled slashes resolved by name only (links are not followed):
// "./a.sub" in /home/x is "/home/x/a.sub". Failure messages name files by it.
std::string FullPath(const std::string& path);

}  // namespace tempiro
