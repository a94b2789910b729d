#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert_file.h"

namespace tempiro::test_support {

// A ConvertHost that writes down every call in order, as "begin", "end" and
// the progress numbers, so a test can compare the whole conversation at once.
class RecordingHost : public ConvertHost {
public:
    void ShowProgress(std::int32_t lineNumber) override {
        calls.push_back(std::to_string(lineNumber));
    }
    void BeginBusy() override { calls.push_back("begin"); }
    void EndBusy() override { calls.push_back("end"); }

    std::vector<std::string> calls;
};

}  // namespace tempiro::test_support
