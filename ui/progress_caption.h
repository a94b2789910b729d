#pragma once

// The caption "Line N" of a running conversion. A run announces every line,
// one more than the last, so the text is kept and its decimal digits counted
// up in place; any other number is written anew. Neither way looks at the C
// locale or allocates once the text has room for ten digits.

#include <charconv>  // locale-independent numbers
#include <cstdint>
#include <string>
#include <string_view>

namespace tempiro::ui {

class ProgressCaption {
public:
    ProgressCaption() { m_text.reserve(kPrefix.size() + 11); }

    const std::string& For(std::int32_t lineNumber) {
        if (m_line > 0 && static_cast<std::int64_t>(lineNumber) == m_line + std::int64_t{1})
            CountUp();
        else
            Write(lineNumber);
        m_line = lineNumber;
        return m_text;
    }

private:
    static constexpr std::string_view kPrefix = "Line ";

    void Write(std::int32_t lineNumber) {
        char digits[12];
        const auto end = std::to_chars(digits, digits + sizeof digits, lineNumber).ptr;
        m_text.assign(kPrefix);
        m_text.append(digits, end);
    }

    // The text holds a positive number: add one to its digits.
    void CountUp() {
        std::size_t at = m_text.size() - 1;
        while (m_text[at] == '9') m_text[at--] = '0';
        if (at < kPrefix.size())
            m_text.insert(kPrefix.size(), 1, '1');  // 99 becomes 100
        else
            ++m_text[at];
    }

    std::string m_text;
    std::int32_t m_line = 0;  // the number in m_text; 0 before the first
};

}  // namespace tempiro::ui
