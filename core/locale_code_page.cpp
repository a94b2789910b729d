/*
 * Reads the locale's codeset name and maps it to a code page, falling back to the default
 * CodePage.
 */
#include "locale_code_page.h"

#include <langinfo.h>  // nl_langinfo

namespace tempiro {

CodePage LocaleCodePage() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr) return CodePage{};
    return CodePage::FromName(codeset).value_or(CodePage{});
}

}  // namespace tempiro
