#pragma once

// What the tests of the destination's kinds share: a source of subtitles, the
// output both front ends must make of it, and a conversion through each of
// them in turn.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reference_model.h"
#include "reliability_support.h"

namespace tempiro::test_support {

// Subtitle lines, about `size` bytes; `salt` changes the first frame numbers.
inline std::string Subtitles(std::size_t size, int salt = 0) {
    std::string text;
    for (int n = 0; text.size() < size; ++n) {
        text += "{" + std::to_string(n * 25 + salt) + "}{" + std::to_string(n * 25 + 20) +
                "}Line " + std::to_string(n) + "|second row\r\n";
    }
    return text;
}

// What a run with the program's defaults makes of `source`.
inline std::string Expected(std::string_view source) {
    return reference::File(source, reference::Params{}).bytes;
}

// The arguments of tempiro-cli for the program's defaults.
inline std::vector<std::string> CliArgs(const std::string& source, const std::string& dest) {
    return {"--from", "29.97", "--to", "23.976", "--encoding", "UTF-8", source, dest};
}

inline struct stat StatOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status;
}

// Both front ends convert `source` into `dest` in turn, ConvertFile in the
// fault driver and then tempiro-cli, each started behind `prefix` (a program
// that drops rights, say); `check` runs after each.
inline void BothConvert(const std::string& source, const std::string& dest,
                        const std::function<void()>& check,
                        const std::vector<std::string>& prefix = {}) {
    {
        SCOPED_TRACE("ConvertFile");
        std::vector<std::string> driver = prefix;
        driver.insert(driver.end(), {TEMPIRO_FAULT_DRIVER_PATH, source, dest});
        const ProcessResult run = RunProcess(driver);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        check();
    }
    {
        SCOPED_TRACE("tempiro-cli");
        std::vector<std::string> cli = prefix;
        cli.push_back(TEMPIRO_CLI_PATH);
        for (const std::string& arg : CliArgs(source, dest)) cli.push_back(arg);
        const ProcessResult run = RunProcess(cli);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        check();
    }
}

}  // namespace tempiro::test_support
