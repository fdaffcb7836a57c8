// Mail in: real-world messages become problems (or additions to one), and
// what cannot be taken is refused with the exit status a mail server acts on.
#include "mail/mail_in.h"

#include "base/cp437.h"
#include "mail/text_convert.h"
#include "mail_fixture.h"

namespace qv::mail::test {
namespace {

// Builds base64 for test messages. With `lines`, a newline goes after every 76 output characters:
// sizes 4, 8, …, 76 hit 76 % 77, the newline makes 77, and the next break comes at 153. The
// padding group never counts toward a break.
std::string base64(const std::string& s, bool lines = true) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Only whole 3-byte groups are taken here; `i + 2 < s.size()` stops with 0, 1 or 2 bytes left
    // over.
    for (; i + 2 < s.size(); i += 3) {
        // Each byte goes through unsigned char first, so a byte above 0x7f, like the Latin-1 é in
        // a case below, does not sign-extend into the upper bits.
        const unsigned v = unsigned((unsigned char)s[i]) << 16 | unsigned((unsigned char)s[i + 1]) << 8 |
                           (unsigned char)s[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
        if (lines && out.size() % 77 == 76) out += "\n";
    }
    // One byte left gives two characters plus "==", two bytes give three plus "="; the 4-byte
    // "PNG!" becomes one full group and then one padded group, eight characters in all.
    if (i + 1 == s.size()) {
        const unsigned v = unsigned((unsigned char)s[i]) << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == s.size()) {
        const unsigned v = unsigned((unsigned char)s[i]) << 16 | unsigned((unsigned char)s[i + 1]) << 8;
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

class MailIn : public MailFolder {
protected:
    // A report needs its department, priority level and assignee: the
    // fixture's, unless the case gives its own ("-" or -2 for none).
    MailInResult take(const std::string& message, MailInSettings s = {}) {
        // A priority of -1 becomes the fixture's level 2, and -2 becomes -1, which storeMail
        // receives as no priority and refuses with "--priority".
        if (s.priority == -1) s.priority = 2;
        if (s.priority == -2) s.priority = -1;
        // An empty department or assignee takes the lower-case fixture value, which the options
        // test shows matching the upper- or mixed-case table row; "-" leaves it empty, which
        // storeMail refuses.
        if (s.dept.empty()) s.dept = "accounting";
        if (s.dept == "-") s.dept.clear();
        if (s.assign.empty()) s.assign = "jones";
        if (s.assign == "-") s.assign.clear();
        ParsedMail m;
        std::string why;
        // A message that does not parse returns a data error with number 0 before the folder is
        // touched.
        if (!parseMail(message, m, why)) return {kExitDataErr, 0, why};
        // Ann Smith is the only entry, which is why her mail stores "ANN SMITH" while senders not
        // in the book are stored under another name, such as "BOB".
        if (!s.addresses) s.addresses = &book;
        return storeMail(dir, m, s, clock);
    }
    // Lines as the text field stores them: upper-cased.
    static std::vector<std::string> upper(std::vector<std::string> lines) {
        // Goes through the code page and back, so a character the code page cannot upper-case,
        // like ó, stays lower case, as the form would store it.
        for (std::string& l : lines) l = cp437ToUtf8(upperCp437(toCp437(l)));
        return lines;
    }
    // The stored text as UTF-8 lines.
    std::vector<std::string> lines(const data::QVLRecord& r) {
        std::vector<std::string> out;
        // The text field has a fixed number of lines; each is trimmed, and the blank tail is
        // dropped so expected lists name only the written lines.
        for (const auto& l : r.ProblemLine) out.push_back(cp437ToUtf8(l.trimmed()));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    void SetUp() override {
        MailFolder::SetUp();
        std::string why;
        ASSERT_TRUE(book.parse("Ann Smith,ann@example.com\n", why)) << why;
    }
    AddressBook book;
};

// One message and what must be stored from it.
struct Case {
    const char* name;
    std::string message;
    std::string description, user;      // UTF-8, as stored
    std::vector<std::string> lines;      // the text, UTF-8
};

TEST_F(MailIn, RealWorldMessagesBecomeProblems) {
    // 13 bytes, the size the attachment note in the multipart case reports.
    const std::string pdf = "%PDF-1.4 fake";
    const std::vector<Case> cases = {
        {"plain", "From: Ann Smith <ann@example.com>\nTo: help@example.com\nSubject: Printer jams\n\n"
                  "The printer on the second floor jams.\n\n\n\nIt started today.\n",
         "PRINTER JAMS", "ANN SMITH", {"Printer jams", "The printer on the second floor jams.", "", "It started today."}},
        {"quoted-printable, UTF-8 body",
         "From: bob@example.com\nSubject: Heizung\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
         "Content-Transfer-Encoding: quoted-printable\n\nDie Heizung im B=C3=BCro ist kalt, sehr =\nkalt.\n",
         "HEIZUNG", "BOB", {"Heizung", "Die Heizung im Büro ist kalt, sehr kalt."}},
        {"base64, Latin-1 body",
         "From: \"Bob\" <bob@example.com>\nSubject: Screen\nMIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n" +
             base64("The screen is blank. Caf\xe9.\n") + "\n",
         "SCREEN", "BOB", {"Screen", "The screen is blank. Café."}},
        {"UTF-8 subject with characters the code page lacks",
         "From: zofia@example.com\nSubject: =?UTF-8?B?" + base64("Zażółć “gęślą” – €5 długi temat, który się nie mieści", false) +
             "?=\n\nTekst.\n",
         // The code page has o-acute (no capital), not z-dot, l-stroke or c-acute.
         "ZAZóLC \"GESLA\" - EUR5 DLUGI TE", "ZOFIA",
         {"Zazólc \"gesla\" - EUR5 dlugi temat, który sie nie miesci", "Tekst."}},
        {"HTML only",
         "From: ann@example.com\nSubject: Web page\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n"
         "<html><head><title>t</title><style>p {color: red}</style></head><body><p>Hello <b>world</b>,</p>"
         "<p>line&nbsp;two &amp; more<br>third</p><script>alert(1)</script></body></html>\n",
         "WEB PAGE", "ANN SMITH", {"Web page", "Hello world,", "line two & more", "third"}},
        {"multipart with attachments",
         "From: ann@example.com\nSubject: Report attached\nMIME-Version: 1.0\n"
         "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nSee the file.\n"
         "--XX\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=\"report.pdf\"\n"
         "Content-Transfer-Encoding: base64\n\n" + base64(pdf) + "\n--XX\nContent-Type: image/png; name=shot.png\n"
         "Content-Disposition: inline; filename=shot.png\nContent-Transfer-Encoding: base64\n\n" + base64("PNG!") +
             "\n--XX--\n",
         "REPORT ATTACHED", "ANN SMITH",
         {"Report attached", "Attachments not stored: report.pdf (application/pdf, 13 bytes); shot.png",
          "(image/png, 4 bytes).", "See the file."}},
        {"alternative: the plain part, not the HTML",
         "From: ann@example.com\nSubject: Both\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n"
         "--b\nContent-Type: text/plain; charset=us-ascii\n\nPlain words.\n--b\nContent-Type: text/html\n\n"
         "<p>HTML words</p>\n--b--\n",
         "BOTH", "ANN SMITH", {"Both", "Plain words."}},
        {"empty body", "From: ann@example.com\nSubject: Nothing inside\n\n", "NOTHING INSIDE", "ANN SMITH",
         {"Nothing inside"}},
        {"no subject", "From: ann@example.com\n\nThe first line says it.\nMore.\n", "THE FIRST LINE SAYS IT.",
         "ANN SMITH", {"The first line says it.", "The first line says it.", "More."}},
        {"malformed headers",
         "From: ann@example.com\nSubject: =?UTF-8?Q?broken\nX-Broken: \x01\xff\n Folded-without-header\n"
         "Date: not a date\n\nBody.\n",
         "=?UTF-8?Q?BROKEN", "ANN SMITH", {"=?UTF-8?Q?broken", "Body."}},
    };
    // On an empty folder the first problem is 100, and each later one is the previous number plus
    // 100, since each case adds one problem.
    std::int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same folder takes every case in turn, so each case sees all the problems the earlier
        // ones stored.
        const MailInResult r = take(c.message);
        ASSERT_EQ(r.exit, kExitDone) << r.message;
        // Numbered as Report a Problem proposes: the highest plus 100.
        EXPECT_EQ(r.number, number + 100);
        number = r.number;
        const data::QVLRecord p = stored(r.number);
        EXPECT_EQ(cp437ToUtf8(p.Description.trimmed()), c.description);
        EXPECT_EQ(cp437ToUtf8(p.UserReporting.trimmed()), c.user);
        EXPECT_EQ(lines(p), upper(c.lines));
        EXPECT_EQ(p.Status.view(), "O");
        EXPECT_EQ(p.OpenDate, clock.today());
        EXPECT_EQ(p.TimeOpened.view(), " 9:05:03");
    }
    // The sender's address is the history entry's "who".
    const data::HistoryFile h = data::readHistoryFile(dir);
    ASSERT_FALSE(h.entries.empty());
    EXPECT_EQ(h.entries.back().who, "ann@example.com");
    EXPECT_EQ(h.entries.back().program, "qvtool mail-in");
}

TEST_F(MailIn, ALongBodyIsCutWithALineSayingSo) {
    std::string body;
    while (body.size() < (1u << 20)) body += "A line of a very long message, " + std::to_string(body.size()) + ".\n";
    const MailInResult r = take("From: ann@example.com\nSubject: Log file\n\n" + body);
    ASSERT_EQ(r.exit, kExitDone) << r.message;
    const std::vector<std::string> l = lines(stored(r.number));
    // The subject, fourteen body lines and the closing notice line: 16 lines, as asserted here.
    ASSERT_EQ(l.size(), 16u);
    EXPECT_EQ(l[0], "LOG FILE");
    EXPECT_EQ(l[1], "A LINE OF A VERY LONG MESSAGE, 0.");
    EXPECT_TRUE(l[15].starts_with("[")) << l[15];
    EXPECT_NE(l[15].find("MORE LINES OF THE MAIL NOT STORED"), std::string::npos) << l[15];
}

TEST_F(MailIn, AReplyAddsItsNewTextToTheProblem) {
    // Written directly, not through mail in, so its text line keeps its mixed case in the
    // expectation below.
    report("clerk", 700, "JONES", "SMITH");
    // The "[#700]" tag picks the problem; the quoted lines and the "On … wrote:" line before them
    // are left out of what is added.
    const MailInResult r = take(
        "From: Ann Smith <ann@example.com>\nSubject: Re: Problem 7.00: PRINTER JAMS [#700]\n\n"
        "It jams again.\n\nOn Fri, 11 Dec 2026, Help wrote:\n> The printer jams on every page.\n>\n> Old words.\n");
    ASSERT_EQ(r.exit, kExitDone) << r.message;
    EXPECT_EQ(r.number, 700);
    // The reply made no new problem.
    EXPECT_EQ(problems(), 1u);
    const std::vector<std::string> expected = {"The printer jams on every page.",  // as it was
                                               "FROM ANN@EXAMPLE.COM 12/13/26 9:05:03:", "IT JAMS AGAIN."};
    EXPECT_EQ(lines(stored(700)), expected);
    const data::HistoryFile h = data::readHistoryFile(dir);
    EXPECT_EQ(h.entries.back().op, data::HistoryOp::Change);
    EXPECT_EQ(h.entries.back().who, "ann@example.com");

    // A reply to a problem whose text is full is refused (the sender hears).
    change("clerk", 700, [](data::QVLRecord& p) {
        for (auto& l : p.ProblemLine) l = "full";
    });
    // "[#7.00]" names the same problem as "[#700]"; replyNumber reads both forms.
    const MailInResult full = take("From: ann@example.com\nSubject: [#7.00] more\n\nMore.\n");
    EXPECT_EQ(full.exit, kExitDataErr);
    EXPECT_NE(full.message.find("text is full"), std::string::npos) << full.message;
    // A reply to a problem that is gone becomes a problem of its own.
    const MailInResult gone = take("From: ann@example.com\nSubject: Re: [#900] lost\n\nStill broken.\n");
    EXPECT_EQ(gone.exit, kExitDone);
    EXPECT_EQ(gone.number, 800);
    EXPECT_NE(gone.message.find("problem 9.00 is gone"), std::string::npos) << gone.message;
}

TEST_F(MailIn, OptionsComeFromTheTablesAndWhatCannotBeTakenIsRefused) {
    MailInSettings s;
    s.dept = "accounting";
    s.assign = "JONES";
    s.priority = 2;
    const MailInResult r = take("From: ann@example.com\nSubject: x\n\ny\n", s);
    ASSERT_EQ(r.exit, kExitDone) << r.message;
    const data::QVLRecord p = stored(r.number);
    EXPECT_EQ(p.Dept.trimmed(), "ACCOUNTING");
    // The option matched without regard to case, but the stored value is the table's own spelling.
    EXPECT_EQ(p.AssignTo.trimmed(), "Jones");  // as the table holds it
    EXPECT_EQ(p.Priority, 2);

    struct Refusal {
        std::string message;
        MailInSettings settings;
        int exit;
        const char* says;
    };
    // Each of these starts with the defaults that take() fills in, then spoils one option.
    MailInSettings badDept, badAssign, badPriority, noPriority, noDept, noAssign;
    noPriority.priority = -2;
    noDept.dept = "-";
    noAssign.assign = "-";
    badDept.dept = "NOWHERE";
    badAssign.assign = "NOBODY";
    badPriority.priority = 7;
    const std::vector<Refusal> refusals = {
        {"", {}, kExitDataErr, "empty"},
        {"Subject: no sender\n\nbody\n", {}, kExitDataErr, "no sender"},
        {"From: not an address\nSubject: x\n\nbody\n", {}, kExitDataErr, "no sender"},
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0binary", 16), {}, kExitDataErr, "message"},
        {"From: ann@example.com\n\nx\n", badDept, kExitConfig, "--dept"},
        {"From: ann@example.com\n\nx\n", badAssign, kExitConfig, "--assign"},
        {"From: ann@example.com\n\nx\n", badPriority, kExitConfig, "--priority"},
        {"From: ann@example.com\n\nx\n", noPriority, kExitConfig, "--priority"},
        {"From: ann@example.com\n\nx\n", noDept, kExitConfig, "--dept"},
        {"From: ann@example.com\n\nx\n", noAssign, kExitConfig, "--assign"},
    };
    for (const Refusal& f : refusals) {
        SCOPED_TRACE(f.says);
        const MailInResult o = take(f.message, f.settings);
        EXPECT_EQ(o.exit, f.exit) << o.message;
        EXPECT_NE(o.message.find(f.says), std::string::npos) << o.message;
    }
    // Only the first message of this test was stored; every refusal left the folder unchanged.
    EXPECT_EQ(problems(), 1u);  // nothing of a refused message stored
    // A folder that is no data folder.
    MailInSettings none;
    ParsedMail m;
    std::string why;
    ASSERT_TRUE(parseMail("From: ann@example.com\n\nx\n", m, why));
    // Calls storeMail directly with unmodified settings and the fixture's temporary root, which is
    // not a data folder, and expects a configuration error.
    EXPECT_EQ(storeMail(root, m, none, clock).exit, kExitConfig);
}

TEST(MailText, WrapAndReplies) {
    // Lines wrap at 76 characters, so 80 x's become 76 plus 4.
    EXPECT_EQ(wrap(std::string(80, 'x')), (std::vector<std::string>{std::string(76, 'x'), "xxxx"}));
    // Leading and trailing blank lines go, a run of blank lines becomes one, and trailing spaces
    // are trimmed.
    EXPECT_EQ(wrap("\n\nword  \n\n\n\nnext\n\n"), (std::vector<std::string>{"word", "", "next"}));
    EXPECT_EQ(replyNumber("Re: Problem 10.17: X [#1017]"), 1017);
    EXPECT_EQ(replyNumber("[#10.17]"), 1017);
    // Rejected in turn: an empty tag, eight digits, a single decimal digit after the point, and a
    // bare "#" with no brackets.
    EXPECT_FALSE(replyNumber("[#] [#12345678] [#1.2] #17"));
    EXPECT_EQ(newText("Mine.\n-----Original Message-----\nTheirs.\n"), "Mine.\n");
    // Lines starting with ">" are dropped.
    EXPECT_EQ(newText("a\n> q\nb wrote:\nc\n"), "a\nb wrote:\nc\n");  // "wrote:" kept when no quote follows
}

}  // namespace
}  // namespace qv::mail::test
