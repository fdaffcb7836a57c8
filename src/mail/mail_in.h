// Mail in: one message (RFC 5322, MIME) becomes a new problem, or, when its
// subject carries "[#N]" as notify's subjects do, an addition to problem N's
// text. Parsed by the MIME library; stored through the record-update service,
// with the sender's address as the history entry's "who" (and the program
// "qvtool mail-in"), so that notify can answer the sender.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "mail/addresses.h"

namespace qv::mail {

// Exit statuses a mail server understands.
inline constexpr int kExitDone = 0;
inline constexpr int kExitDataErr = 65;   // EX_DATAERR: the message cannot be taken; the server bounces it
inline constexpr int kExitTempFail = 75;  // EX_TEMPFAIL: try again later
inline constexpr int kExitConfig = 78;    // EX_CONFIG: the command's settings are wrong; the server retries

// The largest message read; a longer one is refused.
inline constexpr std::size_t kMaxMessageBytes = 64u << 20;

struct ParsedMail {
    std::string fromAddress;
    std::string fromName;   // UTF-8, may be empty
    std::string subject;    // UTF-8, decoded
    std::string text;       // UTF-8: the first text part, or the HTML part's text
    bool fromHtml = false;
    std::vector<std::string> attachments;  // "name (type, 12 KB)"
};

// False with the reason when the bytes are no message that can be taken:
// nothing parsed, or no sender's address.
bool parseMail(std::string_view bytes, ParsedMail& out, std::string& why);

// The problem number a subject carries as "[#1017]" (or "[#10.17]").
std::optional<std::int32_t> replyNumber(std::string_view subject);

// A reply's new text: quoted lines (">"), the "... wrote:" line before them
// and everything after a forwarded or original message's marker dropped.
std::string newText(std::string_view text);

// Text lines for a problem's memo (code page 437, at most 76 characters
// each): `first` lines, then the text wrapped at 76 (runs of blank lines
// made one), and at most `room` lines in all: a text that does not fit is
// cut, its last line saying how many lines were not stored.
std::vector<std::string> memoLines(const std::vector<std::string>& first, std::string_view text, std::size_t room);
std::vector<std::string> wrap(std::string_view utf8, std::size_t width = 76);

struct MailInSettings {
    std::string dept, assign;  // as typed; empty: none
    std::int32_t priority = -1;  // -1: none
    const AddressBook* addresses = nullptr;
};

struct MailInResult {
    int exit = kExitTempFail;
    std::int32_t number = 0;  // the problem stored (or changed)
    std::string message;      // for the error output (the mail server's bounce or log)
};

// Stores the message in the folder's files.
MailInResult storeMail(const std::string& folder, const ParsedMail& mail, const MailInSettings& settings,
                       const Clock& clock);

}  // namespace qv::mail
