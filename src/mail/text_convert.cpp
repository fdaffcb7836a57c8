#include "mail/text_convert.h"

#include <glib.h>
#include <iconv.h>
#include <locale.h>

#include <cstring>

#include "base/cp437.h"

namespace qv::mail {
namespace {

// The code page's bytes for a character it lacks: its compatibility
// decomposition without the combining marks (an accented letter, a ligature,
// a full-width form), else the C library's transliteration (quotes, dashes,
// signs), else nothing.
std::string nearest(char32_t c) {
    std::string out;
    gchar utf8[8];
    const gint n = g_unichar_to_utf8(gunichar(c), utf8);
    if (gchar* d = g_utf8_normalize(utf8, n, G_NORMALIZE_NFKD)) {
        bool whole = true;
        for (const gchar* p = d; *p; p = g_utf8_next_char(p)) {
            const gunichar u = g_utf8_get_char(p);
            if (g_unichar_ismark(u)) continue;
            if (auto b = unicodeToCp437(char32_t(u)); b && *b >= 0x20) out += char(*b);
            else whole = false;
        }
        g_free(d);
        if (whole && !out.empty()) return out;
        out.clear();
    }
    // The C library's transliteration follows the locale's character type;
    // its UTF-8 locale knows far more letters (a stroke, a bar) than "C".
    static const locale_t utf8Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t was = utf8Locale ? ::uselocale(utf8Locale) : locale_t(nullptr);
    iconv_t cd = ::iconv_open("IBM437//TRANSLIT", "UTF-8");
    if (cd == iconv_t(-1)) {
        if (was) ::uselocale(was);
        return out;
    }
    char in[8];
    std::memcpy(in, utf8, std::size_t(n));
    char buf[32];
    char* ip = in;
    std::size_t il = std::size_t(n);
    char* op = buf;
    std::size_t ol = sizeof buf;
    if (::iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && il == 0) out.assign(buf, std::size_t(op - buf));
    ::iconv_close(cd);
    if (was) ::uselocale(was);
    if (out == "?") out.clear();
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    return out;
}

}  // namespace

std::string toCp437(std::string_view s, int* replaced) {
    std::string out;
    out.reserve(s.size());
    int count = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c;
        if (!decodeUtf8(s, pos, c)) c = static_cast<unsigned char>(s[pos++]);  // Latin-1
        if (c == '\t' || (c < 0x20 && c != '\n') || c == 0x7F) {
            out += c == '\n' ? '\n' : ' ';
            continue;
        }
        if (c == 0xA0) c = ' ';  // a no-break space is a blank in the files
        if (c == '\n' || (c < 0x80)) {
            out += char(c);
            continue;
        }
        if (auto b = unicodeToCp437(c); b && *b >= 0x80) {
            out += char(*b);
            continue;
        }
        ++count;
        std::string near = nearest(c);
        out += near.empty() ? std::string("?") : near;
    }
    if (replaced) *replaced = count;
    return out;
}

std::string upperCp437(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(upperCase(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace qv::mail
