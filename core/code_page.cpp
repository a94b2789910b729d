#include "code_page.h"

#include <array>
#include <cstring>  // memchr
#include <string>

namespace tempiro {
namespace {

struct NamedCodePage {
    std::string_view name;  // lower case, without '-', '_', '.' or spaces
    CodePage::Kind kind;
};

constexpr std::array kDoubleByteNames = {
    NamedCodePage{"shiftjis", CodePage::Kind::ShiftJis},
    NamedCodePage{"sjis", CodePage::Kind::ShiftJis},
    NamedCodePage{"cp932", CodePage::Kind::ShiftJis},
    NamedCodePage{"ms932", CodePage::Kind::ShiftJis},
    NamedCodePage{"windows31j", CodePage::Kind::ShiftJis},
    NamedCodePage{"932", CodePage::Kind::ShiftJis},
    NamedCodePage{"gbk", CodePage::Kind::Gbk},
    NamedCodePage{"cp936", CodePage::Kind::Gbk},
    NamedCodePage{"gb2312", CodePage::Kind::Gbk},
    NamedCodePage{"gb18030", CodePage::Kind::Gbk},
    NamedCodePage{"936", CodePage::Kind::Gbk},
    NamedCodePage{"cp949", CodePage::Kind::Korean},
    NamedCodePage{"euckr", CodePage::Kind::Korean},
    NamedCodePage{"uhc", CodePage::Kind::Korean},
    NamedCodePage{"949", CodePage::Kind::Korean},
    NamedCodePage{"big5", CodePage::Kind::Big5},
    NamedCodePage{"big5hkscs", CodePage::Kind::Big5},
    NamedCodePage{"cp950", CodePage::Kind::Big5},
    NamedCodePage{"950", CodePage::Kind::Big5},
};

// Character sets in which every byte below 0x80 stands for itself, so braces
// and ASCII letters can be found byte by byte.
// clang-format off
constexpr std::array<std::string_view, 14> kSingleBytePrefixes = {
    "utf8", "ascii",  "usascii", "ansix341968", "latin", "iso8859", "cp125",
    "windows125", "koi8", "cp437", "cp850", "cp874", "tis620", "eucjp",
};
// clang-format on

unsigned char FoldAscii(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::string Normalised(std::string_view name) {
    std::string result;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ' ') continue;
        result += static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    }
    return result;
}

bool IsSingleByteNumber(std::string_view name) {
    // Windows code page numbers of single-byte sets, and 65001 for UTF-8.
    // clang-format off
    constexpr std::array<std::string_view, 13> kNumbers = {
        "1250", "1251", "1252", "1253", "1254", "1255", "1256",
        "1257", "1258", "874",  "437",  "850",  "65001"};
    // clang-format on
    for (auto number : kNumbers)
        if (name == number) return true;
    return false;
}

}  // namespace

std::optional<CodePage> CodePage::FromName(std::string_view name) {
    const std::string key = Normalised(name);
    if (key.empty()) return std::nullopt;
    for (const auto& entry : kDoubleByteNames)
        if (key == entry.name) return CodePage(entry.kind);
    if (IsSingleByteNumber(key)) return CodePage();
    for (auto prefix : kSingleBytePrefixes)
        if (key.starts_with(prefix)) return CodePage();
    return std::nullopt;
}

bool CodePage::IsLeadByte(unsigned char byte) const {
    switch (kind_) {
        case Kind::SingleByte:
            return false;
        case Kind::ShiftJis:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case Kind::Gbk:
        case Kind::Korean:
        case Kind::Big5:
            return byte >= 0x81 && byte <= 0xFE;
    }
    return false;
}

std::size_t CodePage::FindChar(std::string_view text, char wanted, std::size_t from) const {
    if (from >= text.size()) return std::string_view::npos;
    if (!IsDoubleByte()) {
        const void* hit = std::memchr(text.data() + from, wanted, text.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
                   : std::string_view::npos;
    }
    for (std::size_t i = from; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsLeadByte(byte) && i + 1 < text.size())
            ++i;  // the trail byte belongs to this character, whatever its value
        else if (text[i] == wanted)
            return i;
    }
    return std::string_view::npos;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b, CodePage codePage) {
    if (a.size() != b.size()) return false;
    for (std::size_t at = 0; at < a.size(); ++at) {
        const auto left = static_cast<unsigned char>(a[at]);
        const auto right = static_cast<unsigned char>(b[at]);
        if (codePage.IsDoubleByte() && codePage.IsLeadByte(left)) {
            // The same lead byte on both sides, then the trail byte exactly.
            if (left != right) return false;
            if (++at < a.size() && a[at] != b[at]) return false;
            continue;
        }
        if (FoldAscii(left) != FoldAscii(right)) return false;
    }
    return true;
}

}  // namespace tempiro
