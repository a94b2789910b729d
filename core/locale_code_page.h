#pragma once

#include "code_page.h"

namespace tempiro {

// The code page of the locale's character set (nl_langinfo(CODESET)), for a
// program that has called setlocale for LC_CTYPE. The common sets are known
// by name; any other is looked up as CodePage::Lookup does. A set the program
// cannot use reads as single-byte, the best guess for the text of such a
// locale.
CodePage LocaleCodePage();

}  // namespace tempiro
