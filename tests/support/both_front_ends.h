#pragma once

// The same refusal through both front ends: ConvertFile in this process and
// the built tempiro-cli, on the same files.

#include <gtest/gtest.h>

#include <string>

#include "cli_run.h"
#include "convert_file.h"
#include "file_state.h"
#include "recording_host.h"

namespace tempiro {

// Outcomes by name in failure messages (GoogleTest finds this beside the type).
inline void PrintTo(ConvertStatus status, std::ostream* out) {
    switch (status) {
        case ConvertStatus::Converted:
            *out << "Converted";
            return;
        case ConvertStatus::SourceOpenFailed:
            *out << "SourceOpenFailed";
            return;
        case ConvertStatus::DestOpenFailed:
            *out << "DestOpenFailed";
            return;
        case ConvertStatus::DestIsSource:
            *out << "DestIsSource";
            return;
        case ConvertStatus::ReadFailed:
            *out << "ReadFailed";
            return;
        case ConvertStatus::WriteFailed:
            *out << "WriteFailed";
            return;
        case ConvertStatus::OutOfMemory:
            *out << "OutOfMemory";
            return;
    }
    *out << "ConvertStatus " << static_cast<int>(status);
}

}  // namespace tempiro

namespace tempiro::test_support {

// ConvertFile refuses `source` into `dest` with `status` and tempiro-cli fails
// on them, and after each neither the source nor whatever is at `dest` (or
// the absence of a file there) has changed.
inline void ExpectBothRefuseAndKeep(const std::string& source, const std::string& dest,
                                    ConvertStatus status) {
    const FileState sourceBefore = FileState::Of(source);
    const FileState destBefore = FileState::Of(dest);

    RecordingHost host;
    EXPECT_EQ(ConvertFile(source, dest, RetimeParams{}, host).status, status);
    if (!host.calls.empty()) {  // busy on and off as a pair when the run got going
        EXPECT_EQ(host.calls.front(), "begin");
        EXPECT_EQ(host.calls.back(), "end");
    }
    EXPECT_EQ(FileState::Of(dest), destBefore) << "ConvertFile changed the destination";
    EXPECT_EQ(FileState::Of(source), sourceBefore) << "ConvertFile changed the source";

    const ProcessResult cli = RunCli(source, dest);
    EXPECT_EQ(cli.exitCode, 1) << cli.err;
    EXPECT_TRUE(cli.err.starts_with("tempiro-cli: ")) << cli.err;
    EXPECT_EQ(FileState::Of(dest), destBefore) << "tempiro-cli changed the destination";
    EXPECT_EQ(FileState::Of(source), sourceBefore) << "tempiro-cli changed the source";
}

}  // namespace tempiro::test_support
