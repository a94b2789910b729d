/*
 * Gives each test its own folder, made by mkdtemp under the system's temporary directory and
 * deleted with everything in it by the destructor, plus whole-file binary write and read helpers.
 * operator/ joins a name to the folder, so a test builds paths as `dir / "a.txt"` and passes them
 * to WriteFile and ReadFile.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace tempiro::test_support {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tempiro-XXXXXX").string();
        // mkdtemp fills in the six X's in place inside `pattern`'s buffer, which is why a writable
        // std::string is used.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        // Owner permissions go back onto the folder first, so a test that made it unreadable or
        // unwritable still lets remove_all delete it; errors are swallowed because a destructor
        // must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, std::string_view bytes) {
    // Truncates any old contents; binary mode writes the bytes with no line-end translation.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tempiro::test_support
