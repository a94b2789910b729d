#pragma once

#include "code_page.h"

namespace tempiro::cli {

// The code page of the locale's character set (nl_langinfo(CODESET)); main has
// already called setlocale(LC_ALL, ""). A character set the core does not know
// reads as single-byte, which is right for ASCII, UTF-8 and the ISO/CP sets.
CodePage LocaleCodePage();

}  // namespace tempiro::cli
