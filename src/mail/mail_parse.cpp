// Reading a message: the MIME library for the message, libxml2's HTML
// parser for a message that has only an HTML part.
#include <gmime/gmime.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <mutex>

#include "mail/mail_in.h"
#include "mail/message.h"
#include "mail/text_convert.h"

namespace qv::mail {
namespace {

// Gathers the results of one pass over the parts: the first plain and HTML body texts, flags
// because an empty body still counts as found, and one description per listed attachment.
struct Walk {
    std::string plain, html;
    bool havePlain = false, haveHtml = false;
    std::vector<std::string> attachments;
};

// Rounds to the nearest unit: 1536 bytes gives (1536 + 512) / 1024 = 2 KB; under 1024 the exact
// count is shown.
std::string sizeText(std::int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " KB";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

// The decoded size of a part's content.
std::int64_t contentSize(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return 0;
    // A null stream discards what is written and only counts it, so no copy of the content is
    // kept.
    GMimeStream* null = g_mime_stream_null_new();
    g_mime_data_wrapper_write_to_stream(content, null);
    const std::int64_t n = std::int64_t(GMIME_STREAM_NULL(null)->written);
    g_object_unref(null);
    return n;
}

// The parent is unused, so parseMail can call this with nullptr for a body of one part; a part
// with no content type is named application/octet-stream.
void visit(GMimeObject* /*parent*/, GMimeObject* part, gpointer data) {
    Walk& w = *static_cast<Walk*>(data);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    char* mime = type ? g_mime_content_type_get_mime_type(type) : g_strdup("application/octet-stream");
    std::string typeText = mime ? mime : "";
    g_free(mime);
    // An attached message is listed by its type alone, with no name or size.
    if (GMIME_IS_MESSAGE_PART(part)) {
        w.attachments.push_back("an attached message (" + typeText + ")");
        return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = GMIME_PART(part);
    const bool attachment = g_mime_part_is_attachment(p);
    if (!attachment && GMIME_IS_TEXT_PART(part)) {
        const bool plain = g_mime_content_type_is_type(type, "text", "plain");
        const bool html = g_mime_content_type_is_type(type, "text", "html");
        // Only the first inline text/plain and the first inline text/html become body text; a
        // second one, or another text subtype, falls through and is listed as an attachment.
        if ((plain && !w.havePlain) || (html && !w.haveHtml)) {
            char* t = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
            std::string text = t ? t : "";
            g_free(t);
            if (plain) w.plain = std::move(text), w.havePlain = true;
            else w.html = std::move(text), w.haveHtml = true;
            return;
        }
    }
    // Parts marked as attachments and non-text parts end here, described by name, type and rounded
    // size.
    const char* name = g_mime_part_get_filename(p);
    std::string note = name && *name ? std::string(name) : std::string("(no name)");
    w.attachments.push_back(note + " (" + typeText + ", " + sizeText(contentSize(p)) + ")");
}

// The text of an HTML document: text nodes in order, block elements on lines
// of their own, scripts and styles left out.
void htmlText(xmlNode* node, std::string& out) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (!n->content) continue;
            // Runs of white space are one blank, as a browser shows them.
            for (const char* c = reinterpret_cast<const char*>(n->content); *c; ++c) {
                const bool space = *c == ' ' || *c == '\n' || *c == '\r' || *c == '\t';
                if (space) {
                    // A blank follows only text, never a newline or another blank, so leading
                    // white space and white space after a block break vanish.
                    if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
                } else {
                    out += *c;
                }
            }
            continue;
        }
        if (n->type != XML_ELEMENT_NODE) continue;
        const char* tag = reinterpret_cast<const char*>(n->name);
        // These are skipped with all their children, so none of their text reaches the output.
        if (!std::strcmp(tag, "script") || !std::strcmp(tag, "style") || !std::strcmp(tag, "head") ||
            !std::strcmp(tag, "title"))
            continue;
        if (!std::strcmp(tag, "br")) {
            out += '\n';
            continue;
        }
        static const char* const blocks[] = {"p",  "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                             "blockquote", "pre", "ul", "ol", "table", "hr"};
        bool block = false;
        for (const char* b : blocks) block |= !std::strcmp(tag, b);
        // The newline before and after a block is added only if missing, so nested blocks such as
        // li inside ul give one break, not several.
        if (block && !out.empty() && out.back() != '\n') out += '\n';
        htmlText(n->children, out);
        if (block && !out.empty() && out.back() != '\n') out += '\n';
    }
}

std::string textOfHtml(const std::string& html) {
    static std::once_flag once;
    // libxml2 is set up once per process before the first parse, even when threads arrive
    // together.
    std::call_once(once, [] { xmlInitParser(); });
    if (html.empty()) return {};
    // The length is clipped because htmlReadMemory takes an int; the encoding is fixed at UTF-8,
    // and recovery lets malformed HTML still give a tree, with errors silent and no network
    // access.
    htmlDocPtr doc = htmlReadMemory(html.data(), int(std::min<std::size_t>(html.size(), INT32_MAX)), nullptr,
                                    "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return {};
    std::string out;
    htmlText(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    // Blanks at the line ends left by the collapsing.
    std::string clean;
    // Drops blanks before each newline and at each line's start, so a, blank, newline, blank, b
    // becomes a, newline, b.
    for (char c : out) {
        if (c == '\n')
            while (!clean.empty() && clean.back() == ' ') clean.pop_back();
        if (c == ' ' && (clean.empty() || clean.back() == '\n')) continue;
        clean += c;
    }
    return clean;
}

// Takes the first single mailbox (groups skipped) with a plausible address and fills both outputs
// only then.
bool mailboxOf(InternetAddressList* list, std::string& address, std::string& name) {
    if (!list) return false;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
        const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        if (!addr || !plausibleAddress(addr)) continue;
        address = addr;
        const char* n = internet_address_get_name(a);
        name = n ? n : "";
        return true;
    }
    return false;
}

}  // namespace

bool parseMail(std::string_view bytes, ParsedMail& out, std::string& why) {
    out = {};
    if (bytes.empty()) {
        why = "the message is empty";
        return false;
    }
    if (bytes.size() > kMaxMessageBytes) {
        why = "the message is larger than " + std::to_string(kMaxMessageBytes >> 20) + " MB";
        return false;
    }
    startMime();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) {
        why = "no message could be read from the input";
        return false;
    }
    // The sender comes from From, then Sender, then Reply-To; evaluation stops at the first list
    // that yields one.
    bool ok = mailboxOf(g_mime_message_get_from(message), out.fromAddress, out.fromName) ||
              mailboxOf(g_mime_message_get_sender(message), out.fromAddress, out.fromName) ||
              mailboxOf(g_mime_message_get_reply_to(message), out.fromAddress, out.fromName);
    if (!ok) {
        why = "the message names no sender's address (From)";
        g_object_unref(message);
        return false;
    }
    if (const char* s = g_mime_message_get_subject(message)) out.subject = s;
    Walk w;
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) {
        // A multipart or message body is walked part by part; a single-part body is handed to
        // visit directly.
        if (GMIME_IS_MULTIPART(body) || GMIME_IS_MESSAGE_PART(body))
            g_mime_message_foreach(message, visit, &w);
        else
            visit(nullptr, body, &w);
    }
    g_object_unref(message);
    // Plain text wins when both exist; only an HTML-only message is converted and marked fromHtml.
    if (w.havePlain) {
        out.text = std::move(w.plain);
    } else if (w.haveHtml) {
        out.text = textOfHtml(w.html);
        out.fromHtml = true;
    }
    // Carriage returns are removed, leaving lines that end in LF alone.
    std::erase(out.text, '\r');
    out.attachments = std::move(w.attachments);
    return true;
}

}  // namespace qv::mail
