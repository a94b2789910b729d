// The two reading rules and the rate writing rule against independent
// statements of them: the integer rule against a plain clamped model, the
// decimal rule against the C library's strtod (this process never leaves the
// C locale) on the prefix the rule takes, and FormatShortest15 against
// snprintf's "%.15g".

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_rules.h"
#include "reference_model.h"

using namespace tempiro;

namespace {

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void CheckDecimal(std::string_view text) {
    const std::size_t skipped = reference::SkipSpace(text);
    const std::size_t length = DecimalPrefixLength(text);
    if (length != reference::DecimalLength(text.substr(skipped))) std::abort();

    double expected = 0.0;
    if (length != 0) {
        std::string prefix(text.substr(skipped, length));
        for (char& c : prefix)
            if (c == 'd' || c == 'D') c = 'e';
        char* end = nullptr;
        expected = std::strtod(prefix.c_str(), &end);
        // The prefix must be a whole number by the C library's reading too.
        if (end != prefix.c_str() + prefix.size()) std::abort();
    }
    if (!SameDouble(ReadDecimal(text), expected)) std::abort();
}

void CheckFormat(double value) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.15g", value);
    if (FormatShortest15(value) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (ReadInteger(text) != reference::ReadInt(text)) std::abort();
    CheckDecimal(text);

    // Any eight bytes as a double, and the number the text reads as.
    double raw = 0.0;
    std::memcpy(&raw, data, std::min(size, sizeof raw));
    CheckFormat(raw);
    CheckFormat(ReadDecimal(text));
    return 0;
}
