#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lock_holder.h"
#include "temp_dir.h"

extern char** environ;

namespace tempiro::testing {

// Names a table row's test after its `name` member.
struct CaseName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Shows a table row by its name in failure messages. Test files bring it into
// their unnamed namespace with a using-declaration so that GoogleTest finds it.
template <typename Row>
requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// How to start tempiro-cli once: its arguments and where its standard streams
// go. Standard output and standard error are captured in files of the test's
// folder unless stdoutPath names a file to write to instead.
struct Invocation {
    std::vector<std::string> args;
    std::string stdinPath = "/dev/null";
    int stdinFd = -1;  // when set, this open descriptor is the child's standard input
    std::string stdoutPath;
    int stdoutFlags = O_WRONLY | O_CREAT | O_TRUNC;
    // Replaces every locale variable of the test's own environment, so that
    // system error texts come out in English.
    std::string locale = "LC_ALL=C";
};

struct CliResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

inline std::vector<std::string> ChildEnvironment(const std::string& locale) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("LC_") || text.starts_with("LANG=") || text.starts_with("LANGUAGE=")) {
            continue;
        }
        env.emplace_back(text);
    }
    env.push_back(locale);
    return env;
}

inline std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Puts `path` (opened with `flags`) on descriptor `target` in the child; exits
// with 127 when it cannot, which no test expects.
inline void RedirectOrDie(const std::string& path, int flags, int target) {
    const int fd = open(path.c_str(), flags, 0644);
    if (fd < 0 || dup2(fd, target) < 0) _exit(127);
    close(fd);
}

inline CliResult RunCli(const TempDir& dir, const Invocation& call) {
    std::vector<std::string> argv{TEMPIRO_CLI_PATH};
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    std::vector<std::string> env = ChildEnvironment(call.locale);
    auto argvPointers = CStrings(argv);
    auto envPointers = CStrings(env);
    const std::string outPath = dir / ".cli-stdout";
    const std::string errPath = dir / ".cli-stderr";

    const pid_t child = fork();
    if (child == 0) {
        if (call.stdinFd >= 0) {
            if (dup2(call.stdinFd, STDIN_FILENO) < 0) _exit(127);
        } else {
            RedirectOrDie(call.stdinPath, O_RDONLY, STDIN_FILENO);
        }
        if (call.stdoutPath.empty()) {
            RedirectOrDie(outPath, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO);
        } else {
            RedirectOrDie(call.stdoutPath, call.stdoutFlags, STDOUT_FILENO);
        }
        RedirectOrDie(errPath, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO);
        execve(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    CliResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    if (call.stdoutPath.empty()) result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

inline CliResult RunCli(const TempDir& dir, std::vector<std::string> args) {
    Invocation call;
    call.args = std::move(args);
    return RunCli(dir, call);
}


}  // namespace tempiro::testing
