#include "fps_header.h"

#include <cmath>

#include "number_rules.h"
#include "retime.h"

namespace tempiro {

std::optional<double> ReadFpsHeader(std::string_view line) {
    const LineHead head = ParseLineHead(line);
    if (!head.matched || head.startFrame != 1 || head.endFrame != 1) return std::nullopt;
    std::string_view rate = line.substr(head.restOffset);
    while (!rate.empty() && (rate.back() == ' ' || rate.back() == '\t' || rate.back() == '\r'))
        rate.remove_suffix(1);
    while (!rate.empty() && (rate.front() == ' ' || rate.front() == '\t')) rate.remove_prefix(1);
    if (rate.empty() || DecimalPrefixLength(rate) != rate.size()) return std::nullopt;
    const double value = ReadDecimal(rate);
    if (!std::isfinite(value) || value <= 0.0) return std::nullopt;
    return value;
}

}  // namespace tempiro
