// notify against a real SMTP server on loopback, and qvtool mail-in as a mail
// server runs it: its exit status and standard output.
#include <regex>

#include "mail/notify.h"
#include "mail_fixture.h"
#include "processes.h"

namespace qv::mail::test {
namespace {

// Fixture for tests against the test relay: it skips when python3 or aiosmtpd is missing, and
// writes the name-to-address list that every notify run reads.
class Relayed : public MailFolder {
protected:
    void SetUp() override {
        // The check comes before MailFolder::SetUp, so a skipped test sets up no folder.
        if (std::string why = TestRelay::missing(); !why.empty()) GTEST_SKIP() << why;
        MailFolder::SetUp();
        // Each line is name,address. The tests report with upper-case names such as JONES, and the
        // mails they expect still reach these addresses.
        writeFile(root + "/addresses", "Jones,jones@example.com\nSMITH,smith@example.com\n");
    }
    // The fixed options come first and `more` is appended, so callers add --once, --follow or
    // retry options after them.
    std::vector<std::string> notifyArgs(const std::string& url, std::vector<std::string> more) {
        std::vector<std::string> a = {QVTOOL_PATH, "notify",      dir,    "--smtp", url, "--from", "help@example.com",
                                      "--addresses", root + "/addresses"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // notify --once; its exit status.
    int notifyOnce(const std::string& url, std::vector<std::string> more = {}) {
        // One pass, then exit. waitProcess gives -1 after 120 s, and -1 fails every expected
        // status.
        more.insert(more.begin(), "--once");
        return waitProcess(startProcess(notifyArgs(url, more), "", root + "/notify.log"), 120);
    }
    // The problem numbers ("[#N]") of the messages, in order, with each
    // message's recipient: "100 jones@example.com".
    static std::vector<std::string> told(const std::vector<std::string>& messages) {
        std::vector<std::string> out;
        for (const std::string& m : messages) {
            std::smatch n, to;
            std::regex_search(m, n, std::regex(R"(\[#(\d+)\])"));
            // Without the multiline flag, ^ matches only at the start of the text, so the
            // recipient line must open the file.
            std::regex_search(m, to, std::regex(R"(^RCPT TO (\S+))"));
            out.push_back((n.empty() ? "?" : n[1].str()) + " " + (to.empty() ? "?" : to[1].str()));
        }
        return out;
    }
    // Every run in a test appends to the same notify.log, so a search here sees all runs' output.
    std::string log() { return fileText(root + "/notify.log"); }
};

TEST_F(Relayed, ReportedAssignedAndClosedReachTheirPeopleOnce) {
    TestRelay relay;
    ASSERT_TRUE(relay.start(root + "/relay"));
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();  // the first run: nothing yet
    // The expected mails show that the third name hears of the report and the fourth of the close.
    report("clerk", 100, "JONES", "SMITH");
    report("clerk", 200, "NOBODY", "SMITH");  // a name without an address: skipped and counted
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();  // nothing new: nothing sent again
    // Closing problem 100 is what gives SMITH the second mail.
    change("clerk", 100, [](data::QVLRecord& r) {
        r.Status = "C";
        r.CloseDate = dayNumber({2026, 12, 14});
    });
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();
    const std::vector<std::string> m = relay.messages();
    // Two mails in all. Problem 200 mails nobody: NOBODY has no address, and SMITH is not told of
    // a report.
    EXPECT_EQ(told(m), (std::vector<std::string>{"100 jones@example.com", "100 smith@example.com"}));
    EXPECT_NE(log().find("no address for NOBODY: problem 2.00 (reported) not mailed"), std::string::npos) << log();
    EXPECT_NE(log().find("1 mailed, 1 not mailed"), std::string::npos) << log();
    // Asserted before m[0] and m[1] are indexed.
    ASSERT_EQ(m.size(), 2u);
    for (const char* part : {"Subject: Problem 1.00: PRINTER JAMS [#100]", "To: JONES <jones@example.com>",
                             "From: Problem log <help@example.com>", "Content-Type: text/plain; charset=utf-8",
                             "The printer jams on every page."})
        EXPECT_NE(m[0].find(part), std::string::npos) << part << "\n" << m[0];
    EXPECT_NE(m[1].find("has been closed"), std::string::npos) << m[1];
}

TEST_F(Relayed, KilledMidBatchAndStartedAgainSendsEachMessageOnce) {
    TestRelay relay;
    // Each MAIL command waits, so that the kill falls inside a message.
    ASSERT_TRUE(relay.start(root + "/relay", {"--mail-delay", "0.4"}));
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();
    // Six reports mean six mails to JONES. At 0.4 s a MAIL command that is at least 2.4 s, which
    // leaves time for the kill.
    for (int n = 1; n <= 6; ++n) report("clerk", n * 100, "JONES", "SMITH");
    // Started without waiting so it can be killed. --follow keeps it polling every 0.1 s.
    const pid_t first = startProcess(notifyArgs(relay.url(), {"--follow", "--poll", "0.1"}), "", root + "/notify.log");
    // The kill comes once two messages were accepted and the third began.
    ASSERT_TRUE(eventually([&] { return relay.messages().size() == 2 && relay.has("mail-started-3"); }))
        << log();
    ::kill(first, SIGKILL);
    // Reaps the killed process; its status is of no interest.
    waitProcess(first, 10);
    // The third message, cut off by the kill, was not stored.
    ASSERT_EQ(relay.messages().size(), 2u);
    // The next run must send 300 to 600 without repeating 100 and 200, so each of the six appears
    // exactly once.
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();
    EXPECT_EQ(told(relay.messages()),
              (std::vector<std::string>{"100 jones@example.com", "200 jones@example.com", "300 jones@example.com",
                                        "400 jones@example.com", "500 jones@example.com", "600 jones@example.com"}));
}

TEST_F(Relayed, ARelayThatRefusesOrIsDownLosesNothing) {
    TestRelay relay;
    // The relay refuses the first two attempts.
    ASSERT_TRUE(relay.start(root + "/relay", {"--refuse", "2"}));
    ASSERT_EQ(notifyOnce(relay.url()), 0) << log();  // the first run: nothing yet
    report("clerk", 200, "JONES", "SMITH");
    // The relay answers "451 try again later" twice, then accepts.
    const pid_t follow =
        startProcess(notifyArgs(relay.url(), {"--follow", "--poll", "0.1", "--retry-max", "1"}), "", root + "/notify.log");
    ASSERT_TRUE(eventually([&] { return relay.messages().size() == 1; })) << log();
    ::kill(follow, SIGTERM);
    // SIGTERM ends a --follow run with status 0.
    EXPECT_EQ(waitProcess(follow, 10), 0);
    // The relay's marker file shows that both refusals happened before the acceptance.
    EXPECT_TRUE(relay.has("refused-2"));
    EXPECT_EQ(told(relay.messages()), (std::vector<std::string>{"200 jones@example.com"}));
    // The log, shared by both runs, must name the failure.
    EXPECT_NE(log().find("the relay failed (") , std::string::npos) << log();

    // Down: --once tries a few times, says so and exits 75; the mail waits.
    change("clerk", 200, [](data::QVLRecord& r) { r.ProblemLine[1] = "Now it smokes."; });
    // With the relay gone, its port refuses connections.
    relay.stop();
    // 75 means try again later. The mail about the change must stay queued.
    EXPECT_EQ(notifyOnce(relay.url(), {"--retry-max", "1"}), 75) << log();
    // A fresh relay in another folder on another port: the queued mail reaching it proves it was
    // kept.
    TestRelay again;
    ASSERT_TRUE(again.start(root + "/again"));
    EXPECT_EQ(notifyOnce(again.url()), 0) << log();
    EXPECT_EQ(told(again.messages()), (std::vector<std::string>{"200 smith@example.com"}));
}

TEST_F(Relayed, MailInAnswersAsAMailServerExpects) {
    writeFile(root + "/good.eml", "From: Ann <ann@example.com>\nSubject: Printer jams\n\nIt jams.\n");
    writeFile(root + "/bad.eml", "no headers, no sender\n");
    // The output file is removed first, because startProcess appends and each check must see one
    // run's output alone.
    auto mailIn = [&](const std::string& message, long limit = -1) {
        std::filesystem::remove(root + "/out");
        return waitProcess(startProcess({QVTOOL_PATH, "mail-in", dir, "--dept", "accounting", "--assign", "jones", "--priority", "2"}, message, root + "/out", limit),
                           60);
    };
    // Success prints the new problem's number.
    EXPECT_EQ(mailIn(root + "/good.eml"), 0);
    EXPECT_EQ(fileText(root + "/out"), "100\n");
    // 65 for a message with no headers or sender.
    EXPECT_EQ(mailIn(root + "/bad.eml"), 65);
    EXPECT_NE(fileText(root + "/out").find("no message could be read"), std::string::npos) << fileText(root + "/out");
    // A full disk: try again later, nothing stored, the folder sound.
    EXPECT_EQ(mailIn(root + "/good.eml", long(std::filesystem::file_size(dir + "/QVLOG.DAT"))), 75)
        << fileText(root + "/out");
    EXPECT_EQ(problems(), 1u);
    // qvtool check exiting 0 shows the failed run left the folder consistent.
    EXPECT_EQ(waitProcess(startProcess({QVTOOL_PATH, "check", dir}, "", root + "/check"), 60), 0)
        << fileText(root + "/check");
    EXPECT_EQ(mailIn(root + "/good.eml"), 0);
    // 200 directly follows 100, so the failed run took no number.
    EXPECT_EQ(fileText(root + "/out"), "200\n");
}

// A relay that wants a login: the login crosses only inside TLS, a wrong
// password keeps the mail, and the password is never printed.
TEST_F(Relayed, TheLoginCrossesOnlyInsideTlsAndThePasswordIsNeverShown) {
    if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed (scripts/bootstrap servers)";
    const std::string cert = root + "/cert.pem", key = root + "/key.pem";
    ASSERT_EQ(std::system(("/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null")
                              .c_str()),
              0);
    const std::string password = "s3cret-Pw";
    writeFile(root + "/right", password + "\n");
    writeFile(root + "/wrong", "not-it\n");
    // --retry-max 1 lets the failing cases end quickly with 75.
    auto login = [&](const TestRelay& r, const std::string& file, std::vector<std::string> more = {}) {
        more.insert(more.end(), {"--smtp-user", "helpdesk", "--smtp-password-file", file, "--smtp-ca", cert,
                                 "--retry-max", "1"});
        return notifyOnce(r.url(), more);
    };
    {
        // AUTH offered in clear: the login is never sent, the mail waits.
        TestRelay clear;
        // This relay offers AUTH without TLS.
        ASSERT_TRUE(clear.start(root + "/clear", {"--auth", "helpdesk:" + password}));
        // Nothing is reported yet, so nothing is sent and no login is needed.
        ASSERT_EQ(login(clear, root + "/right"), 0) << log();
        report("clerk", 100, "JONES", "SMITH");
        EXPECT_EQ(login(clear, root + "/right"), 75) << log();
        // No auth-1 marker: the relay saw no login attempt.
        EXPECT_FALSE(clear.has("auth-1"));
        EXPECT_TRUE(clear.messages().empty());
    }
    TestRelay tls;
    ASSERT_TRUE(tls.start(root + "/tls", {"--tls", cert, key, "--auth", "helpdesk:" + password}));
    // A wrong password keeps the mail with status 75.
    EXPECT_EQ(login(tls, root + "/wrong"), 75) << log();
    EXPECT_TRUE(tls.messages().empty());
    // The relay records the credentials it received, which proves the login crossed inside TLS.
    EXPECT_EQ(fileText(root + "/tls/auth-1"), "helpdesk:not-it");
    ::setenv("QV_TEST_SMTP_PASSWORD", password.c_str(), 1);
    EXPECT_EQ(notifyOnce(tls.url(), {"--smtp-user", "helpdesk", "--smtp-password-env", "QV_TEST_SMTP_PASSWORD",
                                     "--smtp-ca", cert}),
              0)
        << log();
    EXPECT_EQ(told(tls.messages()), (std::vector<std::string>{"100 jones@example.com"}));
    // Neither password may appear anywhere in the shared log.
    EXPECT_EQ(log().find(password), std::string::npos) << log();
    EXPECT_EQ(log().find("not-it"), std::string::npos) << log();
}

// The system's sendmail as the relay: each mail handed to the program with
// its sender and recipient as arguments; a program that fails keeps the mail.
class Sendmail : public MailFolder {};

TEST_F(Sendmail, EachMailIsHandedToTheProgramAndAFailureKeepsIt) {
    writeFile(root + "/addresses", "Jones,jones@example.com\n");
    const std::string program = root + "/sendmail";
    // The script saves its arguments and standard input as the next numbered .msg (count of
    // existing files plus one), then exits with `status`.
    auto makeProgram = [&](int status) {
        writeFile(program, "#!/bin/sh\nn=$(ls " + root + "/*.msg 2>/dev/null | wc -l)\n"
                           "{ echo \"ARGS $*\"; cat; } > " + root + "/$((n+1)).msg\nexit " + std::to_string(status) + "\n");
        // owner_all makes the script executable.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    };
    auto notify = [&](const std::vector<std::string>& more = {}) {
        std::vector<std::string> a = {QVTOOL_PATH, "notify", dir, "--smtp", "sendmail:" + program, "--from",
                                      "help@example.com", "--addresses", root + "/addresses", "--once"};
        a.insert(a.end(), more.begin(), more.end());
        return waitProcess(startProcess(a, "", root + "/notify.log"), 120);
    };
    makeProgram(0);
    ASSERT_EQ(notify(), 0) << fileText(root + "/notify.log");
    report("clerk", 100, "JONES", "SMITH");
    makeProgram(75);  // EX_TEMPFAIL: the mail waits
    EXPECT_EQ(notify({"--retry-max", "1"}), 75) << fileText(root + "/notify.log");
    // Removes whatever the failing runs wrote, so the successful run's mail lands in 1.msg.
    for (int i = 1; i <= 5; ++i) std::filesystem::remove(root + "/" + std::to_string(i) + ".msg");
    makeProgram(0);
    ASSERT_EQ(notify(), 0) << fileText(root + "/notify.log");
    const std::string m = fileText(root + "/1.msg");
    // -i, -f with the sender, then -- before the recipient.
    EXPECT_TRUE(m.starts_with("ARGS -i -f help@example.com -- jones@example.com\n")) << m;
    EXPECT_NE(m.find("Subject: Problem 1.00: PRINTER JAMS [#100]\n"), std::string::npos) << m;
    EXPECT_EQ(m.find('\r'), std::string::npos) << "lines end with LF for sendmail";
    // Exactly one mail was handed over on the successful run.
    EXPECT_FALSE(std::filesystem::exists(root + "/2.msg"));
}

}  // namespace
}  // namespace qv::mail::test
