#pragma once

#include <cstdint>
#include <limits>

// The integer reading rule on raw bytes, defined here so that the line
// retimer, which runs it twice for every subtitle line, can inline it.
namespace tempiro {
namespace integer_rule {

// The C library's white space in the C locale: space, \t, \n, \v, \f and \r.
constexpr bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The digit's value, or something above 9 for any other byte.
constexpr unsigned DigitValue(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

}  // namespace integer_rule

// Skips white space, one sign and the digits after it, moving `cursor` past
// them; values beyond the 32-bit range clamp to it.
inline std::int32_t ReadIntegerAt(const char*& cursor, const char* end) {
    const char* p = cursor;
    while (p != end && integer_rule::IsSpace(*p)) ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Nine digits always fit 32 bits unsigned, so the common short field needs
    // no range check; only longer ones take the second loop.
    const char* const shortEnd = end - p > 9 ? p + 9 : end;
    std::uint32_t shortValue = 0;
    unsigned digit;
    while (p != shortEnd && (digit = integer_rule::DigitValue(*p)) <= 9) {
        shortValue = shortValue * 10 + digit;
        ++p;
    }
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::uint64_t value = shortValue;
    while (p != end && (digit = integer_rule::DigitValue(*p)) <= 9) {
        // Past the 32-bit range further digits cannot change the result.
        if (value <= kLimit) value = value * 10 + digit;
        ++p;
    }
    cursor = p;
    if (negative)
        return value >= kLimit ? std::numeric_limits<std::int32_t>::min()
                               : -static_cast<std::int32_t>(value);
    return value >= kLimit ? std::numeric_limits<std::int32_t>::max()
                           : static_cast<std::int32_t>(value);
}

}  // namespace tempiro
