// Byte strings in the locale's encoding against the toolkit's strings. The
// toolkit's own "local 8-bit" conversion is UTF-8 on every Unix, whatever the
// locale says, so the C library's conversion (which follows LC_CTYPE) does the
// work here, with direct paths for UTF-8 and for the plain C locale.

#include <langinfo.h>

#include <cstring>
#include <cwchar>

#include "qt_peer.h"

namespace tempiro::platform {
namespace {

enum class Charset { Utf8, Ascii, Other };

Charset LocaleCharset() {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0) return Charset::Utf8;
    // The C locale's "ANSI_X3.4-1968": bytes above 127 are kept as they are,
    // so that any byte string survives the way there and back.
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return Charset::Ascii;
    return Charset::Other;
}

}  // namespace

QString ToQString(std::string_view bytes) {
    switch (LocaleCharset()) {
        case Charset::Utf8:
            return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case Charset::Ascii:
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        case Charset::Other:
            break;
    }
    QString text;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < bytes.size();) {
        wchar_t wide = 0;
        std::size_t used = std::mbrtowc(&wide, bytes.data() + at, bytes.size() - at, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            text += QChar(QChar::ReplacementCharacter);
            state = {};
            ++at;
            continue;
        }
        if (used == 0) used = 1;  // an embedded NUL byte
        const auto code = static_cast<char32_t>(wide);
        text += QString::fromUcs4(&code, 1);
        at += used;
    }
    return text;
}

std::string FromQString(const QString& text) {
    switch (LocaleCharset()) {
        case Charset::Utf8:
            return text.toStdString();
        case Charset::Ascii:
            return text.toLatin1().toStdString();
        case Charset::Other:
            break;
    }
    std::string bytes;
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (const char32_t code : text.toUcs4()) {
        const std::size_t length = std::wcrtomb(buffer, static_cast<wchar_t>(code), &state);
        if (length == static_cast<std::size_t>(-1)) {
            bytes += '?';
            state = {};
        } else {
            bytes.append(buffer, length);
        }
    }
    return bytes;
}

std::string FromUtf8(std::string_view text) {
    return FromQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace tempiro::platform
