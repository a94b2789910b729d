#pragma once

#include "code_page.h"

namespace tempiro {

// The code page of the locale's character set (nl_langinfo(CODESET)), for a
// program that has called setlocale(LC_ALL, ""). A character set the core
// does not know reads as single-byte, which is right for ASCII, UTF-8 and the
// ISO and CP sets.
CodePage LocaleCodePage();

}  // namespace tempiro
