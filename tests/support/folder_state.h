#pragma once

// What a folder holds, by name: a run that fails must leave nothing new
// beside its destination (no half-written file, no hidden temporary).

#include <filesystem>
#include <set>
#include <string>

namespace tempiro::test_support {

// The names in `folder`, hidden ones included; empty when it cannot be read.
inline std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace tempiro::test_support
