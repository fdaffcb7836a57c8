// What notify tells of each change, from a real history: who hears of it,
// at which address, and what the mail says.
#include "mail/notices.h"

#include "mail_fixture.h"

namespace qv::mail::test {
namespace {

// Runs the notify rules over the history the fixture's helpers wrote, with an address book of
// staff names.
class Notices : public MailFolder {
protected:
    // Each QVLOG entry's notices as "why to-address" (to-address "-" when
    // the name has none), one string per entry.
    std::vector<std::string> told(std::vector<std::vector<Notice>>* all = nullptr) {
        const data::HistoryFile h = data::readHistoryFile(dir);
        std::vector<std::string> out;
        for (const data::HistoryEntry& e : h.entries) {
            if (e.kind != data::HistoryEntry::Change || e.file != "QVLOG") continue;
            // The priority lookup stands for the priority table: level 2 has a description, every
            // other level has none.
            std::vector<Notice> ns = noticesOf(e, h, book, [](std::int32_t p) {
                return p == 2 ? std::string("Urgent - today") : std::string();
            });
            std::string s;
            for (const Notice& n : ns) {
                // The labels are indexed by `n.why`, so their order must follow the notice kinds'
                // numbering; the second test shows 0 for reported, 3 for changed and 4 for
                // replied.
                static const char* why[] = {"reported", "assigned", "closed", "changed", "replied"};
                s += std::string(s.empty() ? "" : "; ") + why[n.why] + " " + (n.toAddress.empty() ? "-" : n.toAddress);
            }
            out.push_back(s);
            if (all) all->push_back(std::move(ns));
        }
        return out;
    }
    void SetUp() override {
        MailFolder::SetUp();
        std::string why;
        // A comment line, spaces around the comma, and a lower-case name are all accepted here.
        ASSERT_TRUE(book.parse("# staff\nJones,jones@example.com\nBrown , brown@example.com\n"
                               "smith,smith@example.com\nJonathan Whitfield-Long,jwl@example.com\n",
                               why))
            << why;
    }
    AddressBook book;
};

TEST_F(Notices, EachChangeTellsTheRightPeople) {
    report("clerk", 100, "JONES", "SMITH");                    // to the assignee
    report("clerk", 200, "", "SMITH");                         // no assignee: nobody
    // The name is in no book, so the notice is still made, with an empty address.
    report("clerk", 300, "NOBODY", "SMITH");                   // a name without an address
    report("bob@example.com", 400, "Jones", "BOB", kMailInProgram);
    // The field holds only these 15 characters, yet the book finds the full name from them.
    report("clerk", 500, "JONATHAN WHITFI", "SMITH");          // a long name, as the field holds it
    report("clerk", 600, "JONES", "SMITH", "qvtool import");   // put in by a tool: nobody
    change("clerk", 100, [](data::QVLRecord& r) { r.AssignTo = "brown"; });
    // Differs only in case from the last assignment, so no one is told.
    change("clerk", 100, [](data::QVLRecord& r) { r.AssignTo = "BROWN"; });  // the same name: nobody
    change("clerk", 100, [](data::QVLRecord& r) { r.Description = "NEW WORDS"; });  // neither status nor text
    change("clerk", 100, [](data::QVLRecord& r) { r.ProblemLine[1] = "Now it smokes."; });
    // The reporter wrote this text, so the reporter is not told of it.
    change("SMITH", 100, [](data::QVLRecord& r) { r.ProblemLine[2] = "My own words."; });  // the reporter's own
    change("clerk", 200, [](data::QVLRecord& r) {
        r.Status = "C";
        r.CloseDate = dayNumber({2026, 12, 14});
    });
    change("clerk", 400, [](data::QVLRecord& r) { r.Status = "C"; });  // came by mail: the sender hears
    // change() sets no program, so this entry is not treated as a mail reply, and no one is told.
    change("bob@example.com", 400, [](data::QVLRecord& r) { r.ProblemLine[1] = "Thanks."; });

    std::vector<std::vector<Notice>> all;
    // Fourteen entries, one for each report() and change() call above, in that order.
    const std::vector<std::string> expected = {
        "reported jones@example.com",
        "",
        "reported -",
        "reported jones@example.com",
        "reported jwl@example.com",
        "",
        "assigned brown@example.com",
        "",
        "",
        "changed smith@example.com",
        "",
        "closed smith@example.com",
        "closed bob@example.com",
        "",
    };
    EXPECT_EQ(told(&all), expected);

    // The memo's content to the assignee, the changed fields to the reporter.
    ASSERT_EQ(all.size(), expected.size());
    // The first entry's first notice, the report of problem 100 to JONES.
    const Notice& memo = all[0][0];
    EXPECT_EQ(memo.subject, "Problem 1.00: PRINTER JAMS [#100]");
    EXPECT_EQ(memo.toName, "JONES");
    for (const char* part : {"Request#        : 1.00", "Open date       : 12/13/26   9:05:03", "Status          : OPEN",
                             "Priority        : 2 - Urgent - today", "User reporting  : SMITH",
                             "Department      : ACCOUNTING", "Description     : PRINTER JAMS",
                             "  The printer jams on every page.", "[#100]"})
        EXPECT_NE(memo.body.find(part), std::string::npos) << part << "\n" << memo.body;
    // Entry 11 is the close of problem 200, entry 9 the text change of problem 100.
    const Notice& closed = all[11][0];
    EXPECT_EQ(closed.subject, "Problem 2.00: PRINTER JAMS [#200]");
    EXPECT_NE(closed.body.find("has been closed"), std::string::npos) << closed.body;
    EXPECT_NE(closed.body.find("Status          : OPEN -> CLOSED"), std::string::npos) << closed.body;
    EXPECT_NE(closed.body.find("Close date      : (none) -> 12/14/26"), std::string::npos) << closed.body;
    // The text did not change, so the close notice does not repeat it.
    EXPECT_EQ(closed.body.find("The text now"), std::string::npos) << closed.body;
    const Notice& changed = all[9][0];
    EXPECT_NE(changed.body.find("  Now it smokes."), std::string::npos) << changed.body;
    // The status did not change, so it is not listed.
    EXPECT_EQ(changed.body.find("Status"), std::string::npos) << changed.body;
}

TEST_F(Notices, AReplyByMailTellsTheAssigneeNotItsSender) {
    report("bob@example.com", 400, "Jones", "BOB", kMailInProgram);
    change("bob@example.com", 400, [](data::QVLRecord& r) { r.ProblemLine[1] = "It got worse."; });
    // A reply by mail from someone else (a colleague in copy): both hear.
    change("carol@example.com", 400, [](data::QVLRecord& r) { r.ProblemLine[2] = "Mine too."; });
    const data::HistoryFile h = data::readHistoryFile(dir);
    std::vector<std::string> got;
    for (const data::HistoryEntry& e : h.entries) {
        if (e.kind != data::HistoryEntry::Change) continue;
        // Every Change entry is handled as if mail in had written it, whichever program is
        // recorded.
        data::HistoryEntry byMail = e;
        byMail.program = kMailInProgram;
        for (const Notice& n : noticesOf(byMail, h, book, [](std::int32_t) { return std::string(); }))
            got.push_back(std::to_string(int(n.why)) + " " + n.toAddress);
    }
    // Bob's report tells the assignee; Bob's own reply goes only to the assignee; Carol's reply
    // tells both the sender of the problem (changed) and the assignee (replied).
    const std::vector<std::string> expected = {"0 jones@example.com", "4 jones@example.com",
                                               "3 bob@example.com", "4 jones@example.com"};
    EXPECT_EQ(got, expected);
}

TEST(AddressFile, LinesAreNameCommaAddress) {
    AddressBook b;
    std::string why;
    // Without a comma the line is refused.
    EXPECT_FALSE(b.parse("Jones jones@example.com\n", why));
    EXPECT_EQ(why, "line 1 is not \"name,address\"");
    EXPECT_FALSE(b.parse("\n# x\nJones,not an address\n", why));
    EXPECT_EQ(why, "line 3 is not \"name,address\"");
    // CRLF line ends are accepted, and a name may itself hold a comma.
    ASSERT_TRUE(b.parse("M\xc3\xbcller,mueller@example.com\r\nSmith, Jr.,smith@example.com\n", why)) << why;
    EXPECT_EQ(b.addressOf("M\x81LLER"), "mueller@example.com");  // as the form stores it: upper-cased, code page 437
    // Trailing spaces, like a field's padding, and letter case do not stop the match.
    EXPECT_EQ(b.addressOf("smith, jr.      "), "smith@example.com");
    // Addresses match without regard to case, and the name comes back as the book spells it.
    EXPECT_EQ(b.nameOf("SMITH@example.com"), "Smith, Jr.");
    // An empty name has no address.
    EXPECT_FALSE(b.addressOf(""));
}

}  // namespace
}  // namespace qv::mail::test
