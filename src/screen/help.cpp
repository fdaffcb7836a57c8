// The help window: a topic of the help file, or any titled lines, shown in a
// window the operator scrolls and leaves with Esc; reading the help file's
// topics and wrapping their lines.
#include "screen/help.h"

#include <algorithm>
#include <fstream>

#include "screen/screen_state.h"

namespace qv {
namespace {

constexpr Attr kHelpColour = attr(kWhite, kBlue);
constexpr Attr kHelpFrame = attr(kYellow, kBlue);

// Nearly the whole screen, so that help lines of up to 74 characters show
// without being wrapped.
constexpr Paint kHelpPaint[] = {
    paintBox(1, 1, 22, 78, kDoubleBox, kHelpFrame, true),
    paintText(22, 61, " Esc to return ", kHelpFrame),
    paintDropShadow(1, 1, 22, 78),
};
constexpr ScreenDecl kHelpWindow{.rows = 23, .cols = 80, .row = 2, .col = 1, .colour = kHelpColour,
                                 .paint = kHelpPaint};
// The text area starts at row 2, column 3 and is 20 rows of 74 columns, inside the box.
constexpr Rect kHelpText{2, 3, 20, 74};

constexpr Paint kMessagePaint[] = {
    paintBox(1, 1, 5, 46, kDoubleBox, kHelpFrame, true),
    paintDropShadow(1, 1, 5, 46),
};
constexpr ScreenDecl kMessageWindow{.rows = 6, .cols = 48, .row = 10, .col = 17, .colour = kHelpColour,
                                    .paint = kMessagePaint};

// The number of bytes after a UTF-8 lead byte; -1 for a byte that cannot lead.
int followers(std::uint8_t b) {
    // For example, 0xC3 gives 1 and 0xE2 gives 2; continuation bytes 0x80 to 0xBF and bytes from
    // 0xF8 up give -1.
    if (b < 0x80) return 0;
    if ((b & 0xE0) == 0xC0) return 1;
    if ((b & 0xF0) == 0xE0) return 2;
    if ((b & 0xF8) == 0xF0) return 3;
    return -1;
}

// One line of UTF-8 as code page 437.
std::string toCp437(std::string_view utf8, CharsetMapper mapper) {
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint8_t lead = std::uint8_t(utf8[i]);
        int extra = followers(lead);
        // ok needs the whole sequence to lie inside the string.
        bool ok = extra >= 0 && i + std::size_t(extra) < utf8.size();
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9, (0x03 << 6) | 0x29 gives 0xE9.
        char32_t cp = extra <= 0 ? lead : char32_t(lead & (0x3F >> extra));
        for (int k = 1; ok && k <= extra; ++k) {
            std::uint8_t b = std::uint8_t(utf8[i + std::size_t(k)]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        // A bad or cut-off sequence consumes only its lead byte and gives one '?'; the bytes after
        // it are then taken as leads, and each continuation byte gives a '?' of its own.
        i += ok ? std::size_t(extra) + 1 : 1;
        if (!ok) {
            out += '?';
        } else if (cp == '\t') {
            out += ' ';
        } else if (cp < 0x20 || cp == 0x7F) {
            // other control characters are left out
        } else if (cp < 0x80) {
            out += char(cp);
        } else {
            std::optional<std::uint8_t> b437 = mapper ? mapper(cp) : std::nullopt;
            out += b437 ? char(*b437) : '?';
        }
    }
    return out;
}

char upperCaseAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Only ASCII letters compare without regard to case; every other byte must match exactly.
bool sameTopic(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperCaseAscii(x) == upperCaseAscii(y);
           });
}

}  // namespace

// The status stays NoFile when the path is empty or the file cannot be opened, and NoTopic until a
// matching header is found. A header is recognised after trimming blanks and tabs, but the text
// lines are kept untrimmed. Reading stops at the header after the topic, so the topic's first
// occurrence is the one used.
HelpTopic loadHelpTopic(const std::string& path, std::string_view topic, CharsetMapper mapper) {
    HelpTopic result;
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return result;
    result.status = HelpTopic::Status::NoTopic;
    std::string line;
    bool inTopic = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view t = line;
        std::size_t a = t.find_first_not_of(" \t"), z = t.find_last_not_of(" \t");
        t = a == std::string_view::npos ? std::string_view() : t.substr(a, z - a + 1);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            if (inTopic) break;
            inTopic = sameTopic(t.substr(1, t.size() - 2), topic);
            if (inTopic) result.status = HelpTopic::Status::Found;
            continue;
        }
        if (inTopic) result.lines.push_back(toCp437(line, mapper));
    }
    // Trailing blank lines are dropped; tabs have already become blanks in toCp437.
    while (!result.lines.empty() && result.lines.back().find_first_not_of(' ') == std::string::npos)
        result.lines.pop_back();
    return result;
}

// The cut falls on the last blank at or before position w, and the blanks after it are dropped.
// With width 10, "aaaa bbbbbb cc" gives "aaaa" and "bbbbbb cc". With no blank, or one only at
// position 0, the line is cut hard at w. Each input line gives at least one output line, so empty
// lines stay, and a width below 1 counts as 1.
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int width) {
    std::vector<std::string> out;
    const std::size_t w = std::size_t(std::max(width, 1));
    for (std::string rest : lines) {
        while (rest.size() > w) {
            std::size_t cut = rest.rfind(' ', w);
            if (cut == std::string::npos || cut == 0) cut = w;
            out.push_back(rest.substr(0, cut));
            std::size_t next = rest.find_first_not_of(' ', cut);
            rest = next == std::string::npos ? std::string() : rest.substr(next);
        }
        out.push_back(rest);
    }
    return out;
}

void Windows::showHelp(std::string_view topic) {
    HelpTopic help = loadHelpTopic(helpFile_, topic, helpCharset_);
    if (help.status != HelpTopic::Status::Found) {
        auto window = open(kMessageWindow);
        hideCursor();
        std::string_view msg = help.status == HelpTopic::Status::NoFile ? "Help file cannot be found"
                                                                        : "No help for this topic can be found";
        // The message is centred in 46 columns: "Help file cannot be found" has 25 characters and
        // starts at column 1 + 21 / 2 = 11.
        canvas().text(3, 1 + (46 - int(msg.size())) / 2, msg, kHelpColour);
        waitKey();
        return;
    }
    showText(" Help: " + std::string(topic) + " ", help.lines);
}

void Windows::showText(const std::string& title, const std::vector<std::string>& text) {
    auto window = open(kHelpWindow);
    hideCursor();
    canvas().text(1, 1 + (70 - int(title.size())) / 2, title, kHelpFrame);
    const std::vector<std::string> lines = wrapLines(text, kHelpText.cols);
    const int page = kHelpText.rows;
    // last is the highest first line that still fills a page, and 0 when every line fits: 30 lines
    // on a 20-line page give 10.
    const int last = std::max(0, int(lines.size()) - page);
    int first = 0;
    for (;;) {
        Canvas c = canvas();
        c.blank(kHelpText, kHelpColour);
        for (int r = 0; r < page && first + r < int(lines.size()); ++r)
            c.text(kHelpText.row + r, kHelpText.col, lines[std::size_t(first + r)].substr(0, std::size_t(kHelpText.cols)),
                   kHelpColour);
        Key k = waitKey();
        int to = first;
        switch (k) {
            case kEsc: return;
            case kUp: to = first - 1; break;
            case kDown: to = first + 1; break;
            case kPgUp: to = first - page; break;
            case kPgDn: to = first + page; break;
            case kHome:
            case kCtrlPgUp: to = 0; break;
            case kEnd:
            case kCtrlPgDn: to = last; break;
            // Any other key beeps and leaves the view as it is.
            default: beep(); continue;
        }
        to = std::clamp(to, 0, last);
        // A move the clamp cancels, such as Up on the first line or PgDn on the last page, beeps
        // instead.
        if (to == first) beep();
        first = to;
    }
}

}  // namespace qv
