/*
 * Tests the mapping from code page names, both built-in spellings and names left to iconv, to a
 * code page kind or a reason for refusal, and how each kind's lead bytes steer character search
 * and case-insensitive comparison. FromName covers the built-in spellings only, while Lookup also
 * asks iconv and returns a refusal text beside the optional code page. One test ties the shared
 * test table of code pages to the core, comparing every byte's lead-byte status with a reference
 * model.
 */
#include "code_page.h"

#include <gtest/gtest.h>

#include <optional>

#include "code_pages.h"

namespace tempiro {
namespace {

using Kind = CodePage::Kind;

// Bare numbers such as 932 and 1251 count as code page numbers, and UTF-8 and ASCII spellings come
// out as SingleByte like the Latin and Windows ones.
TEST(CodePage, FromNameKnowsCommonSpellings) {
    // clang-format off
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"UTF-8", Kind::SingleByte},      {"utf8", Kind::SingleByte},
        {"ANSI_X3.4-1968", Kind::SingleByte}, {"latin1", Kind::SingleByte},
        {"ISO-8859-2", Kind::SingleByte}, {"CP1250", Kind::SingleByte},
        {"windows-1252", Kind::SingleByte}, {"1251", Kind::SingleByte},
        {"Shift_JIS", Kind::ShiftJis},    {"cp932", Kind::ShiftJis},
        {"932", Kind::ShiftJis},          {"GBK", Kind::Gbk},
        {"936", Kind::Gbk},               {"EUC-KR", Kind::Korean},
        {"CP949", Kind::Korean},          {"Big5", Kind::Big5},
        {"950", Kind::Big5},
    };
    // clang-format on
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto codePage = CodePage::FromName(row.name);
        ASSERT_TRUE(codePage.has_value());
        EXPECT_EQ(codePage->kind(), row.kind);
    }
    // The empty name, an unknown word, UTF-16 and an unlisted number all give no code page at all,
    // not a default one.
    for (const char* unknown : {"", "klingon", "utf-16", "12345"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(CodePage::FromName(unknown).has_value());
    }
}

// Names that only the C library's iconv knows: what it makes of the bytes the
// conversion looks for decides.
TEST(CodePage, LookupAsksIconvAboutOtherNames) {
    // The refusal is compared as text, so an accepted name must come with an empty refusal and a
    // refused one with exactly the stated reason.
    const struct {
        const char* name;
        std::optional<Kind> kind;  // nothing: refused
        const char* refusal;
    } cases[] = {
        {"CP866", Kind::SingleByte, ""},
        {"IBM866", Kind::SingleByte, ""},
        {"EUC-TW", Kind::SingleByte, ""},  // its trail bytes are all 0xA1 and above
        {"ARMSCII-8", Kind::SingleByte, ""},
        {"VISCII", Kind::SingleByte, ""},
        {"macintosh", Kind::SingleByte, ""},
        {"L1", Kind::SingleByte, ""},
        {"TCVN", Kind::SingleByte, ""},  // holds a letter back for a combining accent
        {"EUC-CN", Kind::SingleByte, ""},
        {"MS_KANJI", Kind::ShiftJis, ""},
        {"CSSHIFTJIS", Kind::ShiftJis, ""},
        {"IBM943", Kind::ShiftJis, ""},
        {"SHIFT_JISX0213", Kind::ShiftJis, ""},
        {"WINDOWS-936", Kind::Gbk, ""},
        {"BIGFIVE", Kind::Big5, ""},
        {"CN-BIG5", Kind::Big5, ""},
        {"JOHAB", Kind::Korean, ""},
        {"UTF-16", std::nullopt, "braces and digits are not single bytes in it"},
        {"UTF-32BE", std::nullopt, "braces and digits are not single bytes in it"},
        {"UCS-2", std::nullopt, "braces and digits are not single bytes in it"},
        {"IBM037", std::nullopt, "braces and digits are not their ASCII bytes in it"},
        {"UTF-7", std::nullopt, "signs are not single bytes in it"},
        {"ISO-2022-JP", std::nullopt,
         "it has bytes that shift braces and digits into other characters"},
        {"ISO-2022-KR", std::nullopt,
         "it has bytes that shift braces and digits into other characters"},
        {"ISO-2022-CN", std::nullopt,
         "it has bytes that shift braces and digits into other characters"},
        {"klingon", std::nullopt, "unknown character set"},
        {"UTF-16//IGNORE", std::nullopt, "unknown character set"},
        {"--", std::nullopt, "unknown character set"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CodePageLookup lookup = CodePage::Lookup(row.name);
        // Presence is compared on its own, so a wrong kind fails separately below instead of
        // hiding behind a missing value.
        EXPECT_EQ(lookup.codePage.has_value(), row.kind.has_value());
        if (lookup.codePage && row.kind) {
            EXPECT_EQ(lookup.codePage->kind(), *row.kind);
        }
        EXPECT_EQ(lookup.refusal, row.refusal);
    }
}

TEST(CodePage, FindCharSkipsTrailBytes) {
    const CodePage shiftJis(Kind::ShiftJis);
    const std::string_view text = "a\x81}b}";
    // The default CodePage takes 0x81 as an ordinary byte and finds the first brace at index 2;
    // Shift_JIS reads 0x81 as a lead byte, pairs it with that brace, and the match moves to index
    // 4.
    EXPECT_EQ(CodePage().FindChar(text, '}'), 2u);
    EXPECT_EQ(shiftJis.FindChar(text, '}'), 4u);
    // A brace that is only ever a trail byte is not found at all.
    EXPECT_EQ(shiftJis.FindChar("\x81}", '}'), std::string_view::npos);
    // Shift-JIS leaves 0xA0 to 0xDF as single-byte katakana.
    EXPECT_EQ(shiftJis.FindChar("\xB1}", '}'), 1u);
    // GBK treats 0xB1 as a lead byte, so it swallows the brace that Shift_JIS finds at index 1.
    EXPECT_EQ(CodePage(Kind::Gbk).FindChar("\xB1}", '}'), std::string_view::npos);
}

// The tests' table of code pages holds to the core: each row's name selects
// its kind, and the reference model's charset has the kind's lead bytes.
TEST(CodePage, TestTableAgreesWithTheCore) {
    // Each row must be accepted by Lookup, printing the refusal if not, before all 256 byte values
    // are checked against the reference model for the row's charset.
    for (const test_support::CodePageRow& row : test_support::kCodePages) {
        SCOPED_TRACE(std::string(row.name));
        const CodePageLookup lookup = CodePage::Lookup(row.name);
        ASSERT_TRUE(lookup.codePage.has_value()) << lookup.refusal;
        EXPECT_EQ(lookup.codePage->kind(), row.kind);
        const CodePage codePage(row.kind);
        for (int byte = 0; byte < 256; ++byte) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_EQ(codePage.IsLeadByte(b), reference::IsLead(row.charset, b)) << byte;
        }
    }
}

// Paths that differ only in case name the same file to the dialog.
TEST(SameTextIgnoringCase, FoldsOnlyAsciiLettersOfTheirOwn) {
    const struct {
        const char* name;
        std::string_view a;
        std::string_view b;
        Kind codePage;
        bool same;
    } cases[] = {
        {"ASCII letters fold", "Dir/A.Sub", "dir/a.SUB", Kind::SingleByte, true},
        {"different lengths", "a.sub", "a.sub ", Kind::SingleByte, false},
        {"Latin-1 letters do not fold", "\xC4.sub", "\xE4.sub", Kind::SingleByte, false},
        {"UTF-8 letters do not fold", "\xC3\x84.sub", "\xC3\xA4.sub", Kind::SingleByte, false},
        // 0x83 0x41 and 0x83 0x61 are two different katakana in Shift_JIS.
        {"Shift_JIS: trail bytes are not letters", "\x83\x41.sub", "\x83\x61.sub", Kind::ShiftJis,
         false},
        {"single-byte: the same bytes fold", "\x83\x41.sub", "\x83\x61.sub", Kind::SingleByte,
         true},
        {"Shift_JIS: letters beside double-byte characters fold", "\x83\x41X.SUB", "\x83\x41x.sub",
         Kind::ShiftJis, true},
        {"GBK: trail byte Z against z", "\x81Z", "\x81z", Kind::Gbk, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const CodePage codePage(row.codePage);
        EXPECT_EQ(SameTextIgnoringCase(row.a, row.b, codePage), row.same);
        // Each pair is also compared in reverse, so the result must not depend on which text comes
        // first.
        EXPECT_EQ(SameTextIgnoringCase(row.b, row.a, codePage), row.same);
    }
}

}  // namespace
}  // namespace tempiro
