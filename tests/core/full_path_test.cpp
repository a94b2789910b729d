/*
 * Checks that FullPath makes a relative path absolute against the current directory and resolves
 * ".", repeated slashes and ".." by name.
 */
#include "full_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tempiro {
namespace {

TEST(FullPath, ResolvesStepsByName) {
    const std::string cwd = std::filesystem::current_path().string();
    // Paths in aligned columns.
    // clang-format off
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/a/b.sub", "/a/b.sub"},   {"/a/./b.sub", "/a/b.sub"}, {"/a//b/../c.sub", "/a/c.sub"},
        {"/../x", "/x"},            {"b.sub", cwd + "/b.sub"},  {"./b.sub", cwd + "/b.sub"},
        {"", ""},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path);
        // ".." at the root stays at "/", and an empty path stays empty instead of becoming the
        // current directory.
        EXPECT_EQ(FullPath(row.path), row.expected);
    }
}

}  // namespace
}  // namespace tempiro
