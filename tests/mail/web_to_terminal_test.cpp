// End to end: a problem reported on the web station (qvweb --notify, the
// real program) reaches its assignee by mail; closed at a terminal station
// on the same folder, the user reporting hears of it, through a real SMTP
// server on loopback.
#include <curl/curl.h>

#include <regex>

#include "app/problem_forms.h"
#include "app_fixture.h"
#include "mail_fixture.h"
#include "processes.h"

namespace qv::mail::test {
namespace {

std::size_t collect(char* p, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
}

// POSTs a JSON body; the status, the answer in `answer`.
long postJson(const std::string& url, const std::string& body, std::string& answer) {
    CURL* c = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    long status = 0;
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return status;
}

class WebToTerminal : public MailFolder {
protected:
    void SetUp() override {
        if (std::string why = TestRelay::missing(); !why.empty()) GTEST_SKIP() << why;
        MailFolder::SetUp();
        writeFile(root + "/addresses", "Jones,jones@example.com\nAnn,ann@example.com\n");
    }
    void TearDown() override {
        if (web > 0) {
            ::kill(web, SIGTERM);
            EXPECT_EQ(waitProcess(web, 20), 0) << fileText(root + "/qvweb.log");
        }
        MailFolder::TearDown();
    }
    pid_t web = -1;
};

TEST_F(WebToTerminal, ReportedOnTheWebMailedToTheAssigneeClosedAtATerminalMailedToTheReporter) {
    TestRelay relay;
    ASSERT_TRUE(relay.start(root + "/relay"));
    web = startProcess({QVWEB_PATH, dir, "--listen", "127.0.0.1:0", "--notify", "--smtp", relay.url(), "--from",
                        "help@example.com", "--addresses", root + "/addresses", "--poll", "0.1"},
                       "", root + "/qvweb.log");
    std::string port;
    ASSERT_TRUE(eventually([&] {
        const std::string log = fileText(root + "/qvweb.log");
        std::smatch m;
        if (!std::regex_search(log, m, std::regex(R"(on http://127\.0\.0\.1:(\d+)/)"))) return false;
        port = m[1].str();
        return true;
    })) << fileText(root + "/qvweb.log");
    const std::string base = "http://127.0.0.1:" + port;

    // Reported on the web.
    std::string answer;
    ASSERT_EQ(postJson(base + "/api/v1/problems",
                       R"({"description":"Printer jams","dept":"accounting","priority":2,"assignTo":"jones",)"
                       R"("userReporting":"ann","text":"It jams on every page."})",
                       answer),
              201)
        << answer;
    std::smatch number;
    ASSERT_TRUE(std::regex_search(answer, number, std::regex(R"("number"\s*:\s*(\d+))"))) << answer;
    const std::int32_t n = std::stoi(number[1].str());

    // The assignee hears of it.
    ASSERT_TRUE(eventually([&] { return relay.messages().size() == 1; })) << fileText(root + "/qvweb.log");
    const std::string toAssignee = relay.messages()[0];
    EXPECT_NE(toAssignee.find("RCPT TO jones@example.com"), std::string::npos) << toAssignee;
    EXPECT_NE(toAssignee.find("[#" + std::to_string(n) + "]"), std::string::npos) << toAssignee;
    EXPECT_NE(toAssignee.find("IT JAMS ON EVERY PAGE."), std::string::npos) << toAssignee;
    EXPECT_NE(toAssignee.find("User reporting  : ANN"), std::string::npos) << toAssignee;

    // Closed at a terminal station: Update LOG, the close date and status C.
    {
        testing::OtherStation terminal(dir);
        data::QvLogFile& log = terminal.st.QVLOG;
        log.clear();
        terminal.st.QVL.Number = n;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(log.errorCode(), 0) << log.error();
        terminal.backend.keys.keys({kEnter, kEnter});
        terminal.backend.keys.type("121226");
        terminal.backend.keys.keys({kEnter, 'C', kCtrlEnter});
        terminal.st.Action = kActionChange;
        updateProblem(terminal.st, kStationProblemCalls);
        EXPECT_EQ(terminal.st.Action, kActionDone);
    }
    ASSERT_EQ(stored(n).Status.view(), "C");

    // The user reporting hears of it; nothing else is sent.
    ASSERT_TRUE(eventually([&] { return relay.messages().size() == 2; })) << fileText(root + "/qvweb.log");
    const std::string toReporter = relay.messages()[1];
    EXPECT_NE(toReporter.find("RCPT TO ann@example.com"), std::string::npos) << toReporter;
    EXPECT_NE(toReporter.find("has been closed"), std::string::npos) << toReporter;
    EXPECT_NE(toReporter.find("Close date      : (none) -> 12/12/26"), std::string::npos) << toReporter;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a third message would show by now
    EXPECT_EQ(relay.messages().size(), 2u);
}

}  // namespace
}  // namespace qv::mail::test
