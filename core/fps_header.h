#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tempiro {

// A first subtitle line that declares the film's frame rate, the way players
// write and read it: "{1}{1}23.976", "{1}{1}12,500", "{1}{1}25.000 movie info".
struct FpsHeader {
    double rate = 0;             // frames per second, finite, from 1 to 1000
    char decimalMark = '.';      // the mark the file wrote, '.' or ','
    std::size_t tailOffset = 0;  // where the text after the number begins in the line
};

// The declaration `line` makes, if it is one: "{1}{1}", optional spaces or
// tabs, digits with an optional '.' or ',' and more digits, then nothing or
// white space and any text. A rate outside 1 to 1000 declares nothing (the
// line is then an ordinary subtitle line, retimed like any other).
std::optional<FpsHeader> ReadFpsHeader(std::string_view line);

// Appends the header rewritten for `destFps` (without a line end) to `out`:
// "{1}{1}", the rate as "%.15g" writes it with the file's decimal mark, and
// the text that followed the number, unchanged.
void AppendRewrittenFpsHeader(std::string& out, std::string_view line, const FpsHeader& header,
                              double destFps);

}  // namespace tempiro
