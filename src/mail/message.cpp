/*
 * Starts GMime once per process through a once flag, and builds an outgoing mail: From under the
 * display name Problem log, To with an optional name, the subject, the local date now, an optional
 * Message-Id and an Auto-Submitted header, then one quoted-printable UTF-8 plain-text part,
 * written out with CR LF or LF line ends.
 */
#include "mail/message.h"

#include <gmime/gmime.h>

#include <mutex>

namespace qv::mail {

void startMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string composeMessage(const Outgoing& m, bool crlf) {
    startMime();
    GMimeMessage* message = g_mime_message_new(TRUE);
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, "Problem log", m.from.c_str());
    g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_TO, m.toName.empty() ? nullptr : m.toName.c_str(),
                               m.toAddress.c_str());
    g_mime_message_set_subject(message, m.subject.c_str(), "utf-8");
    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(message, now);
    g_date_time_unref(now);
    if (!m.messageId.empty()) g_mime_message_set_message_id(message, m.messageId.c_str());
    g_mime_object_set_header(GMIME_OBJECT(message), "Auto-Submitted", "auto-generated", nullptr);

    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(part, m.body.c_str());
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_message_set_mime_part(message, GMIME_OBJECT(part));
    // The message keeps its own reference to the part, so the local one is dropped.
    g_object_unref(part);

    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    char* text = g_mime_object_to_string(GMIME_OBJECT(message), options);
    std::string out = text ? text : "";
    g_free(text);
    g_mime_format_options_free(options);
    g_object_unref(message);
    return out;
}

}  // namespace qv::mail
