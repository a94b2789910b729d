#pragma once

#include <optional>
#include <string_view>

namespace tempiro {

// Many players read a film's frame rate from a first subtitle line of the form
// "{1}{1}23.976". Returns that rate when `line` is such a declaration (a finite,
// positive number and nothing after it but white space), nothing otherwise.
std::optional<double> ReadFpsHeader(std::string_view line);

}  // namespace tempiro
