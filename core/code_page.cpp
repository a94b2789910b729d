#include "code_page.h"

#include <iconv.h>  // the C library's converters: which names it knows and what their bytes are

#include <array>
#include <cerrno>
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

std::optional<CodePage> KnownName(std::string_view name) {
    const std::string key = Normalised(name);
    if (key.empty()) return std::nullopt;
    for (const auto& entry : kDoubleByteNames)
        if (key == entry.name) return CodePage(entry.kind);
    if (IsSingleByteNumber(key)) return CodePage();
    for (auto prefix : kSingleBytePrefixes)
        if (key.starts_with(prefix)) return CodePage();
    return std::nullopt;
}

// The bytes that the conversion finds or reads on their own: they must be
// these ASCII characters in any set the program accepts. Grouped as a
// refusal names them.
struct LookedForBytes {
    std::string_view bytes;
    std::string_view name;
};
constexpr std::array kLookedFor = {
    LookedForBytes{"{}0123456789", "braces and digits"},
    LookedForBytes{"+-", "signs"},
    LookedForBytes{" \r\n", "spaces and line ends"},
};

std::string AllLookedFor() {
    std::string bytes;
    for (const auto& group : kLookedFor) bytes += group.bytes;
    return bytes;
}

// What a few bytes of a character set are, read from its initial state.
struct Decoding {
    enum class Status { Whole, Unfinished, Invalid } status;
    std::string text;  // in UTF-8
    friend bool operator==(const Decoding&, const Decoding&) = default;
};

// One iconv descriptor from a character set to UTF-8.
class Decoder {
public:
    explicit Decoder(const std::string& name) : cd_(iconv_open("UTF-8", name.c_str())) {}
    ~Decoder() {
        if (Opened()) iconv_close(cd_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    bool Opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // `bytes` is at most a few dozen bytes, so the text always fits.
    Decoding Decode(std::string_view bytes) const {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 256> out;
        char* in = const_cast<char*>(bytes.data());  // iconv does not write it
        std::size_t inLeft = bytes.size();
        char* at = out.data();
        std::size_t outLeft = out.size();
        Decoding::Status status = Decoding::Status::Whole;
        if (iconv(cd_, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1))
            status = errno == EINVAL ? Decoding::Status::Unfinished : Decoding::Status::Invalid;
        else if (iconv(cd_, nullptr, nullptr, &at, &outLeft) == static_cast<std::size_t>(-1))
            status = Decoding::Status::Invalid;  // what a converter held back does not end
        return {status, std::string(out.data(), at)};
    }

private:
    iconv_t cd_;
};

CodePageLookup Refused(std::string reason) { return {std::nullopt, std::move(reason)}; }

// The looked-for bytes, each on its own.
std::optional<std::string> AsciiRefusal(const Decoder& decoder) {
    for (const auto& group : kLookedFor) {
        for (char byte : group.bytes) {
            const Decoding decoding = decoder.Decode(std::string_view(&byte, 1));
            if (decoding.status != Decoding::Status::Whole || decoding.text.empty())
                return std::string{group.name} + " are not single bytes in it";
            if (decoding.text != std::string_view(&byte, 1))
                return std::string{group.name} + " are not their ASCII bytes in it";
        }
    }
    return std::nullopt;
}

// Whether `lead`, a byte that does not stand alone, and `trail`, a looked-for
// byte, read as one character.
bool Swallows(const Decoder& decoder, char lead, char trail) {
    const Decoding decoding = decoder.Decode(std::string{lead, trail});
    return decoding.status == Decoding::Status::Whole && !decoding.text.ends_with(trail);
}

using ByteStatuses = std::array<Decoding::Status, 256>;

// Whether a kind's lead-byte rule cuts the set's characters where the set
// does: a byte that is a character alone is no lead byte, one that starts a
// longer character is. Bytes that are invalid alone do not matter.
bool FollowsRule(CodePage codePage, const ByteStatuses& alone) {
    for (unsigned byte = 0; byte < alone.size(); ++byte) {
        const bool lead = codePage.IsLeadByte(static_cast<unsigned char>(byte));
        if (alone[byte] == Decoding::Status::Whole && lead) return false;
        if (alone[byte] == Decoding::Status::Unfinished && !lead) return false;
    }
    return true;
}

// A character of each double-byte kind that only that kind's sets have, in
// UTF-8, to tell the kinds that share a lead-byte rule apart by name.
struct KindSignature {
    CodePage::Kind kind;
    std::string_view bytes;
    std::string_view text;
};
constexpr std::array kSignatures = {
    KindSignature{CodePage::Kind::ShiftJis, "\x88\x9F", "\xE4\xBA\x9C"},  // U+4E9C
    KindSignature{CodePage::Kind::Gbk, "\xB0\xA1", "\xE5\x95\x8A"},       // U+554A
    KindSignature{CodePage::Kind::Korean, "\xB0\xA1", "\xEA\xB0\x80"},    // U+AC00 (UHC)
    KindSignature{CodePage::Kind::Korean, "\x88\x61", "\xEA\xB0\x80"},    // U+AC00 (Johab)
    KindSignature{CodePage::Kind::Big5, "\xA4\x40", "\xE4\xB8\x80"},      // U+4E00
};

// A set in which a brace can trail a lead byte: the kind whose lead-byte rule
// it follows, named after its signature character where one is found.
CodePageLookup DoubleByteKind(const Decoder& decoder, const ByteStatuses& alone) {
    for (const auto& signature : kSignatures) {
        const CodePage codePage(signature.kind);
        if (decoder.Decode(signature.bytes) ==
                Decoding{Decoding::Status::Whole, std::string{signature.text}} &&
            FollowsRule(codePage, alone))
            return {codePage, {}};
    }
    // GBK's rule is also that of UHC and Big5.
    for (const auto kind : {CodePage::Kind::ShiftJis, CodePage::Kind::Gbk})
        if (FollowsRule(CodePage(kind), alone)) return {CodePage(kind), {}};
    return Refused(
        "braces can be the second byte of a character in it, after lead bytes unlike those of "
        "Shift_JIS, GBK, UHC and Big5");
}

// Asks iconv what the bytes of the set `name` are: each byte alone, and the
// looked-for bytes right after it.
CodePageLookup Probe(const std::string& name) {
    const Decoder decoder(name);
    if (!decoder.Opened()) return Refused("unknown character set");
    if (auto refusal = AsciiRefusal(decoder)) return Refused(std::move(*refusal));
    constexpr std::string_view kShifts =
        "it has bytes that shift braces and digits into other characters";
    const std::string lookedFor = AllLookedFor();
    ByteStatuses alone{};
    bool braceTrails = false;
    for (unsigned value = 0; value < alone.size(); ++value) {
        const char byte = static_cast<char>(value);
        const Decoding decoding = decoder.Decode(std::string_view(&byte, 1));
        alone[value] = decoding.status;
        if (decoding.status == Decoding::Status::Whole) {
            // A byte that changes what follows, such as ISO-2022-KR's shift out.
            const Decoding followed = decoder.Decode(std::string{byte} + lookedFor);
            if (followed != Decoding{decoding.status, decoding.text + lookedFor})
                return Refused(std::string{kShifts});
        } else if (decoding.status == Decoding::Status::Unfinished) {
            // An ASCII byte that starts a sequence is an escape, as in ISO-2022-JP.
            if (value < 0x80) return Refused(std::string{kShifts});
            if (Swallows(decoder, byte, '\r') || Swallows(decoder, byte, '\n'))
                return Refused("line ends can be the second byte of a character in it");
            braceTrails =
                braceTrails || Swallows(decoder, byte, '{') || Swallows(decoder, byte, '}');
        }
    }
    if (!braceTrails) return {CodePage(), {}};
    return DoubleByteKind(decoder, alone);
}

}  // namespace

CodePageLookup CodePage::Lookup(std::string_view name) {
    if (auto known = KnownName(name)) return {known, {}};
    // iconv would take "UTF-16//IGNORE" and the like, which change its answers.
    if (Normalised(name).empty() || name.find('/') != std::string_view::npos)
        return Refused("unknown character set");
    return Probe(std::string{name});
}

std::optional<CodePage> CodePage::FromName(std::string_view name) { return Lookup(name).codePage; }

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
