// Mail-in's reading of a message, from bytes: the MIME parse (headers,
// encodings, parts, the HTML part's text) and the problem text made of it.
// Besides no crash: a message taken gives a sender's address, memo lines of
// at most 76 code-page characters with no control bytes, at most 16 of them
// however the text is cut, and a reply's number in the problem range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/addresses.h"
#include "mail/mail_in.h"
#include "mail/text_convert.h"

namespace {

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void checkLines(const std::vector<std::string>& lines, std::size_t room) {
    require(lines.size() <= room, "more memo lines than room");
    for (const std::string& l : lines) {
        require(l.size() <= 76, "a memo line longer than 76");
        for (char c : l) require(static_cast<unsigned char>(c) >= 0x20, "a control byte in a memo line");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv::mail;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParsedMail m;
    std::string why;
    if (!parseMail(bytes, m, why)) {
        require(!why.empty(), "a refusal without a reason");
        return 0;
    }
    require(plausibleAddress(m.fromAddress), "a message taken without a sender's address");
    if (auto n = replyNumber(m.subject)) require(*n >= 1 && *n <= 9999999, "a reply number out of range");
    checkLines(memoLines(wrap(m.subject), m.text, 16), 16);
    checkLines(memoLines({}, newText(m.text), 3), 3);
    const std::string description = upperCp437(toCp437(m.subject));
    for (char c : description) require(c != '\0', "a NUL in a description");
    return 0;
}
