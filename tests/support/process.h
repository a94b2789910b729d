#pragma once

// Starting a program as a separate process, the way a user or a script would:
// its own environment (English system messages, no locale of the caller's),
// standard input from a file or a descriptor, standard output and standard
// error captured (or standard output sent to a file of the test's choosing),
// and a hook for limits, signals or rights set in the child just before the
// program starts.

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace tempiro::test_support {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;    // empty when standard output went to a file
    std::string err;
};

// How to start a program once.
struct Invocation {
    std::vector<std::string> args;  // after the program's path
    // Replaces every locale variable of the test's own environment, so that
    // system error texts come out in English.
    std::string locale = "LC_ALL=C";
    std::vector<std::string> env;  // added to the environment, after the locale
    std::string stdinPath = "/dev/null";
    int stdinFd = -1;        // when set, this open descriptor is the standard input
    std::string stdoutPath;  // when set, standard output goes to this file
    int stdoutFlags = O_WRONLY | O_CREAT | O_TRUNC;
    std::function<void()> inChild;  // runs in the child just before the program
};

namespace detail {

inline bool IsLocaleVariable(std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_");
}

inline std::vector<std::string> ChildEnvironment(const Invocation& call) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (IsLocaleVariable(text) || text.starts_with("ASAN_OPTIONS=")) continue;
        env.emplace_back(text);
    }
    env.push_back(call.locale);
    // A preloaded library comes before the sanitizer runtime in sanitizer
    // builds; the runtime only has to be told that this is intended.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan ? ":" : "") +
                  (asan ? asan : ""));
    env.insert(env.end(), call.env.begin(), call.env.end());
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

inline std::string DrainMemoryFile(int fd) {
    std::string bytes;
    char block[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n <= 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
    close(fd);
    return bytes;
}

}  // namespace detail

inline ProcessResult RunProcess(const std::string& program, const Invocation& call) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), call.args.begin(), call.args.end());
    std::vector<std::string> env = detail::ChildEnvironment(call);
    auto argvPointers = detail::CStrings(argv);
    auto envPointers = detail::CStrings(env);
    const int out = memfd_create("stdout", MFD_CLOEXEC);
    const int err = memfd_create("stderr", MFD_CLOEXEC);

    const pid_t child = fork();
    if (child == 0) {
        if (call.stdinFd >= 0) {
            if (dup2(call.stdinFd, STDIN_FILENO) < 0) _exit(127);
        } else {
            detail::RedirectOrDie(call.stdinPath, O_RDONLY, STDIN_FILENO);
        }
        if (call.stdoutPath.empty()) {
            if (dup2(out, STDOUT_FILENO) < 0) _exit(127);
        } else {
            detail::RedirectOrDie(call.stdoutPath, call.stdoutFlags, STDOUT_FILENO);
        }
        if (dup2(err, STDERR_FILENO) < 0) _exit(127);
        if (call.inChild) call.inChild();
        execve(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = detail::DrainMemoryFile(out);
    result.err = detail::DrainMemoryFile(err);
    return result;
}

// `args` with args[0] the program's path, `env` added to the environment and
// `inChild` run in the child just before the program starts.
inline ProcessResult RunProcess(std::vector<std::string> args, std::vector<std::string> env = {},
                                std::function<void()> inChild = {}) {
    Invocation call;
    call.args.assign(args.begin() + 1, args.end());
    call.env = std::move(env);
    call.inChild = std::move(inChild);
    return RunProcess(args.front(), call);
}

}  // namespace tempiro::test_support
