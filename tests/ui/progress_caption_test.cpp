// The caption text of a running conversion, without any window: whatever order
// the numbers come in, the caption is "Line " and the number.

#include "progress_caption.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tempiro::ui {
namespace {

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> lines;
    for (std::int64_t line = first; line <= last; ++line) {
        lines.push_back(static_cast<std::int32_t>(line));
    }
    return lines;
}

TEST(ProgressCaption, IsLineAndTheNumberInAnyOrder) {
    const struct {
        const char* name;
        std::vector<std::int32_t> lines;
    } cases[] = {
        {"a run from its first line", Range(2, 1200)},
        {"a new digit", Range(999990, 1000010)},
        {"up to the 32-bit maximum", Range(2147483600, 2147483647)},
        {"jumps and repeats", {9, 10, 10, 7, 8, 99, 100, 5}},
        {"zero and below", {-12, -11, -1, 0, 1, 2, -2147483647 - 1, 3}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ProgressCaption caption;
        for (const std::int32_t line : row.lines) {
            ASSERT_EQ(caption.For(line), "Line " + std::to_string(line));
        }
    }
}

}  // namespace
}  // namespace tempiro::ui
