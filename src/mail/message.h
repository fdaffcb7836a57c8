// Mail messages made and read by the MIME library: the one place that knows
// the library's start-up.
#pragma once

#include <string>

namespace qv::mail {

// Starts the MIME library once for the process (any thread; later calls
// return at once).
void startMime();

struct Outgoing {
    std::string from;       // address
    std::string toName;     // UTF-8, may be empty
    std::string toAddress;
    std::string subject;    // UTF-8
    std::string body;       // UTF-8 plain text, lines ending "\n"
    std::string messageId;  // without the angle brackets
};

// The message as RFC 5322 bytes: the subject and names encoded as the
// standard asks for texts that are not ASCII, the body as UTF-8 text sent
// quoted-printable. Lines end with CR LF when `crlf` (for SMTP), else LF
// (for sendmail).
std::string composeMessage(const Outgoing& m, bool crlf);

}  // namespace qv::mail
