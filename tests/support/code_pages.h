#pragma once

// Every kind of code page the core knows, one row each: a name that selects
// it on the command line, and the reference model's charset that states its
// lead bytes again. The tests and the fuzz harnesses go over this table
// instead of keeping lists of their own, so a kind the core gains is tested
// and fuzzed as soon as it has a row here, and the build stops until it has
// one (RowIndex below). tests/core/code_page_test.cpp checks each row against
// the core: the name gives the kind, and both state the same lead bytes.

#include <cstddef>
#include <string_view>

#include "code_page.h"
#include "reference_model.h"

namespace tempiro::test_support {

struct CodePageRow {
    CodePage::Kind kind;
    reference::Charset charset;
    std::string_view name;  // as --encoding takes it
};

inline constexpr CodePageRow kCodePages[] = {
    {CodePage::Kind::SingleByte, reference::Charset::SingleByte, "UTF-8"},
    {CodePage::Kind::ShiftJis, reference::Charset::ShiftJis, "Shift_JIS"},
    {CodePage::Kind::Gbk, reference::Charset::Gbk, "GBK"},
    {CodePage::Kind::Korean, reference::Charset::Korean, "CP949"},
    {CodePage::Kind::Big5, reference::Charset::Big5, "Big5"},
};

// Where a kind's row is. A switch without a default: a kind without a case
// here is a warning, and the build treats warnings as errors.
constexpr std::size_t RowIndex(CodePage::Kind kind) {
    switch (kind) {
        case CodePage::Kind::SingleByte:
            return 0;
        case CodePage::Kind::ShiftJis:
            return 1;
        case CodePage::Kind::Gbk:
            return 2;
        case CodePage::Kind::Korean:
            return 3;
        case CodePage::Kind::Big5:
            return 4;
    }
    return std::size(kCodePages);
}

constexpr bool RowsInPlace() {
    for (std::size_t at = 0; at < std::size(kCodePages); ++at) {
        if (RowIndex(kCodePages[at].kind) != at) return false;
        for (std::size_t other = 0; other < at; ++other)
            if (kCodePages[other].charset == kCodePages[at].charset) return false;
    }
    return true;
}
static_assert(RowsInPlace(),
              "each kind's row is where RowIndex says, and no two rows share a kind "
              "or a charset");

constexpr const CodePageRow& RowOf(CodePage::Kind kind) { return kCodePages[RowIndex(kind)]; }

constexpr const CodePageRow& RowOf(reference::Charset charset) {
    for (const CodePageRow& row : kCodePages)
        if (row.charset == charset) return row;
    return kCodePages[0];
}

}  // namespace tempiro::test_support
