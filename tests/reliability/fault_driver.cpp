// Runs one conversion with the program's defaults and reports its outcome, so
// the reliability tests can run ConvertFile in a process of its own: under the
// fault shim, with a file-size limit, or without root's override rights.
//
//   tempiro_fault_driver SOURCE DEST
// Prints "STATUS ERRNO PATH" and exits with the status number.

#include <cstdio>
#include <string>

#include "convert_file.h"

namespace {

class QuietHost : public tempiro::ConvertHost {
public:
    void ShowProgress(std::int32_t) override {}
    void BeginBusy() override {}
    void EndBusy() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tempiro_fault_driver SOURCE DEST\n");
        return 100;
    }
    QuietHost host;
    const tempiro::ConvertOutcome outcome =
        tempiro::ConvertFile(argv[1], argv[2], tempiro::RetimeParams{}, host);
    std::printf("%d %d %s\n", static_cast<int>(outcome.status), outcome.systemError,
                outcome.path.c_str());
    return static_cast<int>(outcome.status);
}
