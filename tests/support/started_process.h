#pragma once

// A program started as a separate process and left running, for tests that
// act on it while it works: signal it part-way, or start another beside it.
// The environment is made as RunProcess makes it (process.h).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace tempiro::test_support {

class StartedProcess {
public:
    // Standard input from `stdinFd` (or /dev/null when -1), standard output
    // and standard error to /dev/null; `inChild` runs just before the program.
    StartedProcess(const std::string& program, std::vector<std::string> args,
                   std::vector<std::string> env = {}, int stdinFd = -1,
                   std::function<void()> inChild = {}) {
        Invocation call;
        call.env = std::move(env);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = detail::ChildEnvironment(call);
        auto argvPointers = detail::CStrings(argv);
        auto envPointers = detail::CStrings(environment);
        pid_ = fork();
        if (pid_ == 0) {
            if (stdinFd >= 0) {
                if (dup2(stdinFd, STDIN_FILENO) < 0) _exit(127);
            } else {
                detail::RedirectOrDie("/dev/null", O_RDONLY, STDIN_FILENO);
            }
            detail::RedirectOrDie("/dev/null", O_WRONLY, STDOUT_FILENO);
            detail::RedirectOrDie("/dev/null", O_WRONLY, STDERR_FILENO);
            if (inChild) inChild();
            execve(argvPointers[0], argvPointers.data(), envPointers.data());
            _exit(127);
        }
    }
    ~StartedProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }

    // The wait status (see waitpid); -1 when there is no such process.
    int Wait() {
        if (waited_) return status_;
        waited_ = true;
        if (pid_ <= 0 || waitpid(pid_, &status_, 0) != pid_) status_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool waited_ = false;
};

}  // namespace tempiro::test_support
