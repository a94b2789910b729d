#include "code_page.h"

#include <gtest/gtest.h>

namespace tempiro {
namespace {

using Kind = CodePage::Kind;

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
    for (const char* unknown : {"", "klingon", "utf-16", "12345"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(CodePage::FromName(unknown).has_value());
    }
}

TEST(CodePage, FindCharSkipsTrailBytes) {
    const CodePage shiftJis(Kind::ShiftJis);
    const std::string_view text = "a\x81}b}";
    EXPECT_EQ(CodePage().FindChar(text, '}'), 2u);
    EXPECT_EQ(shiftJis.FindChar(text, '}'), 4u);
    EXPECT_EQ(shiftJis.FindChar("\x81}", '}'), std::string_view::npos);
    // Shift-JIS leaves 0xA0 to 0xDF as single-byte katakana.
    EXPECT_EQ(shiftJis.FindChar("\xB1}", '}'), 1u);
    EXPECT_EQ(CodePage(Kind::Gbk).FindChar("\xB1}", '}'), std::string_view::npos);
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
        EXPECT_EQ(SameTextIgnoringCase(row.b, row.a, codePage), row.same);
    }
}

}  // namespace
}  // namespace tempiro
