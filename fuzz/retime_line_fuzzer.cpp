// Differential fuzzing of the line retimer: for any line and any finite rates,
// offset, code page and rounding, the core must give the reference model's
// bytes exactly.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "retime.h"

using namespace tempiro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const fuzz::RunSetup setup = fuzz::DecodeSetup(in);
    const std::string_view line = in.Rest();

    const std::string expected = reference::Line(line, setup.model) + "\n";
    const std::string actual = RetimeLine(line, setup.params, setup.codePage, setup.rounding);
    if (actual != expected) std::abort();

    // Appending must add exactly the line and leave what is there alone.
    std::string appended = "prefix";
    AppendRetimedLine(appended, line, setup.params, setup.codePage, setup.rounding);
    if (appended != "prefix" + expected.substr(0, expected.size() - 1)) std::abort();

    // The frame rule on its own, for a frame taken from the line's first bytes.
    std::int32_t frame = 0;
    std::memcpy(&frame, line.data(), std::min(line.size(), sizeof frame));
    const std::int32_t want = reference::Frame(frame, setup.model.sourceFps, setup.model.destFps,
                                               setup.model.offset, setup.model.round);
    if (RetimeFrame(frame, setup.params, setup.rounding) != want) std::abort();
    return 0;
}
