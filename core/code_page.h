#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tempiro {

struct CodePageLookup;

// The character set that subtitle bytes, paths and field texts are in, as far as
// the program cares: which bytes start a two-byte character. In a double-byte
// code page a "{" or "}" byte that trails a lead byte is part of a character and
// not a brace, and ASCII letters inside such a character are not folded.
// Single-byte sets (including UTF-8, whose multi-byte sequences never contain
// ASCII bytes) treat every byte on its own.
class CodePage {
public:
    enum class Kind { SingleByte, ShiftJis, Gbk, Korean, Big5 };

    constexpr CodePage() = default;
    constexpr explicit CodePage(Kind kind) : kind_(kind) {}

    // Names as the command line and the locale give them. The common ones are
    // known without asking anyone: "UTF-8", "latin1", "ISO-8859-2", "CP1250",
    // "Shift_JIS", "CP932", "GBK", "EUC-KR", "Big5", the bare numbers 932,
    // 936, 949, 950 and those of the Windows single-byte sets; case, '-', '_'
    // and '.' do not matter. Any other name is asked of the C library's iconv
    // and accepted when the bytes of braces, digits, '+', '-', space, CR and
    // LF stand for themselves in it (CP866, EUC-TW, ARMSCII-8, L1, ...). Where
    // a lead byte followed by a brace is one character (MS_KANJI, BIGFIVE,
    // JOHAB, ...), the set must follow the lead-byte rule of one of the kinds
    // and takes that kind. Everything else is refused with the reason.
    static CodePageLookup Lookup(std::string_view name);
    static std::optional<CodePage> FromName(std::string_view name);

    constexpr Kind kind() const { return kind_; }
    constexpr bool IsDoubleByte() const { return kind_ != Kind::SingleByte; }

    // Whether this byte starts a two-byte character (the next byte belongs to it).
    bool IsLeadByte(unsigned char byte) const;

    // Position of the first `wanted` byte at or after `from` that is a character
    // of its own (not the trail byte of a double-byte character), or npos.
    // `from` must be a character boundary.
    std::size_t FindChar(std::string_view text, char wanted, std::size_t from = 0) const;

    friend constexpr bool operator==(CodePage, CodePage) = default;

private:
    Kind kind_ = Kind::SingleByte;
};

// A character set looked up by name: its code page, or why the program cannot
// use it, in words that follow the name in a message ("unknown character set").
struct CodePageLookup {
    std::optional<CodePage> codePage;
    std::string refusal;
};

// Whether two texts (paths, say) are the same apart from letter case. Only
// ASCII letters fold; in a double-byte code page the two bytes of a double-byte
// character are compared as they are, so a trail byte that happens to be an
// ASCII letter is not folded.
bool SameTextIgnoringCase(std::string_view a, std::string_view b, CodePage codePage);

}  // namespace tempiro
