#pragma once

// The built tempiro-cli as a user starts it (see process.h for the process
// itself). Test targets get TEMPIRO_CLI_PATH by linking tempiro_cli_under_test.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace tempiro::test_support {

// The built tempiro-cli, or where it is a static program that LD_PRELOAD cannot
// reach, the same code linked the plain way for a run with LD_PRELOAD in `env`.
inline const char* CliFor(const std::vector<std::string>& env) {
    for (const std::string& entry : env)
        if (entry.starts_with("LD_PRELOAD=")) return TEMPIRO_CLI_PRELOADABLE_PATH;
    return TEMPIRO_CLI_PATH;
}

inline ProcessResult RunCli(const Invocation& call) { return RunProcess(CliFor(call.env), call); }

inline ProcessResult RunCli(std::vector<std::string> args) {
    Invocation call;
    call.args = std::move(args);
    return RunCli(call);
}

// tempiro-cli reading the file `stdinPath` as its standard input.
inline ProcessResult RunCliOnStdin(const std::string& stdinPath, std::vector<std::string> args) {
    Invocation call;
    call.args = std::move(args);
    call.stdinPath = stdinPath;
    return RunCli(call);
}

// tempiro-cli from `source` to `dest` with the program's default rates spelt
// out, `env` added to its environment and `inChild` run just before it starts.
inline ProcessResult RunCli(const std::string& source, const std::string& dest,
                            std::vector<std::string> env = {}, std::function<void()> inChild = {},
                            const std::string& encoding = "UTF-8") {
    Invocation call;
    call.args = {"--from", "29.97", "--to", "23.976", "--encoding", encoding, source, dest};
    call.env = std::move(env);
    call.inChild = std::move(inChild);
    return RunCli(call);
}

// tempiro-cli with `options` from `input`, written to in.sub in `folder`, into
// out.sub beside it.
inline ProcessResult RunCliInFolder(const TempDir& folder, std::vector<std::string> options,
                                    std::string_view input) {
    WriteFile(folder / "in.sub", input);
    options.push_back(folder / "in.sub");
    options.push_back(folder / "out.sub");
    return RunCli(std::move(options));
}

}  // namespace tempiro::test_support
