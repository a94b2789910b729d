#pragma once

// A line's frame fields as the field rule finds them, and their destination
// form: the values line_head.h computes and retime.h hands out.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tempiro {

// Where the two frame fields of a line are: "{start}{end}rest". `matched` is
// false for a line of any other layout, which is copied through unchanged. A
// field in which the integer rule finds no digit ("{}", "{DEFAULT}", "{ -}")
// holds no frame number: its frame reads 0 and `...HasDigit` is false.
struct LineHead {
    bool matched = false;
    std::int32_t startFrame = 0;
    std::int32_t endFrame = 0;
    bool startHasDigit = false;
    bool endHasDigit = false;
    std::size_t endFieldOffset = 0;  // index of the second "{"
    std::size_t restOffset = 0;      // index of the first byte after the second "}"
};

// The destination form of a line's head. The output line is the line's first
// `keptPrefix` bytes, then `frames`, then the line from `restOffset` on. For a
// line of the "{start}{end}rest" layout `frames` holds each retimed field
// ("{start}", "{end}", written into the caller's buffer); a field without a
// number is not in it but kept from the line as it stands. For any other
// line, and for one whose fields hold no number at all, the line is copied
// unchanged (`frames` empty, `restOffset` 0); `matched` still tells the
// layout apart.
struct RetimedHead {
    bool matched = false;
    std::size_t keptPrefix = 0;
    std::string_view frames;
    std::size_t restOffset = 0;
};

}  // namespace tempiro
