// Who may do what, sessions and CSRF, log-ins slowed after failures, request
// limits, and the pages: hostile values in the files shown escaped, no
// inline script, the conflict page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <latch>
#include <regex>
#include <sstream>

#include "data/history.h"
#include "data/record_update.h"
#include "data/records.h"
#include "web/auth.h"
#include "web/web_text.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

// Builds the value of an Authorization header for HTTP Basic: "user:pw" in standard base64 after
// the word Basic. sodium_base64_ENCODED_LEN counts the terminating nul too, so "rob:rob-secret"
// (14 bytes) gets a 21-byte buffer for 20 characters and a nul.
std::string basic(const std::string& user, const std::string& pw) {
    std::string plain = user + ":" + pw;
    std::string out(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Cuts the string at the nul that sodium_bin2base64 wrote, so the header carries no trailing
    // zero byte.
    out.resize(std::strlen(out.c_str()));
    return "Basic " + out;
}

// The value of a hidden field in a page.
std::string hidden(const std::string& page, const std::string& name) {
    std::smatch m;
    // Matches only a field written as name="…" followed by one space and value="…", in that order;
    // the name goes into the pattern as it is.
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    // "" when the page has no such field; callers then see it through checks such as the
    // 64-character size of csrf.
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

// A server with a users file of two accounts, alice as Staff and rob as Requester, each with the
// password name + "-secret".
class WithUsers : public WebTest {
protected:
    void SetUp() override {
        demo(12);
        // hashPassword needs libsodium started; sodium_init gives 1 when it already was, so only a
        // negative value fails.
        ASSERT_GE(sodium_init(), 0);
        std::string why;
        for (auto [name, role] : {std::pair{"alice", Role::Staff}, std::pair{"rob", Role::Requester}}) {
            User u{name, role, ""};
            // The password every helper below sends for this name.
            ASSERT_TRUE(hashPassword(std::string(name) + "-secret", u.hash));
            ASSERT_TRUE(saveUser(dir + "/users", u, why)) << why;
        }
        Options o;
        o.users = dir + "/users";
        startServer(o);
    }
    // Sends one request with the user's Basic credentials; a non-empty version goes in If-Match,
    // and any method other than GET, POST or PUT is sent as DELETE.
    httplib::Result as(const std::string& user, const char* method, const std::string& path, const std::string& body = "",
                       const std::string& version = "") {
        httplib::Headers h{{"Authorization", basic(user, user + "-secret")}};
        // Left out when empty, so requests that need no version carry no If-Match at all.
        if (!version.empty()) h.emplace("If-Match", version);
        auto c = client();
        std::string m = method;
        if (m == "GET") return c.Get(path, h);
        if (m == "POST") return c.Post(path, h, body, "application/json");
        if (m == "PUT") return c.Put(path, h, body, "application/json");
        return c.Delete(path, h);
    }
    // Logs in through the form; the session cookie.
    std::string login(const std::string& user) {
        // Logs in through the form rather than Basic, expecting a 303 and a cookie marked HttpOnly
        // and SameSite=Strict.
        auto r = client().Post("/login", "name=" + user + "&password=" + user + "-secret&next=/",
                               "application/x-www-form-urlencoded");
        EXPECT_EQ(r->status, 303);
        std::string cookie = r->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
        EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
        // Keeps only "name=value" before the first ';', the form a Cookie request header takes.
        return cookie.substr(0, cookie.find(';'));
    }
};

TEST(WebUsers, PasswdTakesNoNameTheUsersFileWouldReadAsAComment) {
    std::string dir = makeTempFolder();
    std::istringstream typed("long enough\n");
    // Standard input is swapped for a stream holding one typed line, so the command reads its
    // password with no terminal.
    std::streambuf* keyboard = std::cin.rdbuf(typed.rdbuf());
    int status = passwdCommand({dir + "/users", "#boss", "--role", "staff"});
    // Put back before typed goes out of scope, so cin never points at a dead buffer.
    std::cin.rdbuf(keyboard);
    // Status 2 for the refused name, and no users file left behind.
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/users")) << "nothing saved";
    std::filesystem::remove_all(dir);
}

// The users file holds password hashes: it is its owner's alone, and saving
// it writes nowhere else, whatever stands at the names beside it.
TEST(WebUsers, PasswdKeepsTheUsersFileToItsOwnerAndWritesNowhereElse) {
    std::string dir = makeTempFolder();
    const std::string users = dir + "/users", victim = dir + "/victim";
    { std::ofstream(victim) << "not to be touched\n"; }
    // A link planted at the name beside the users file, pointing at victim: a save that wrote
    // through that name would change victim.
    std::filesystem::create_symlink(victim, users + ".new");
    // With no umask, the group and other bits checked below come only from the mode the command
    // gives the file.
    const mode_t before = ::umask(0);  // nothing held back: the file's own mode must do it
    // Two names, so the second save replaces a users file that already exists.
    for (const char* name : {"alice", "bob"}) {
        std::istringstream typed("long enough\n");
        std::streambuf* keyboard = std::cin.rdbuf(typed.rdbuf());
        const int status = passwdCommand({users, name, "--role", "staff"});
        std::cin.rdbuf(keyboard);
        EXPECT_EQ(status, 0) << name;
    }
    ::umask(before);
    std::ifstream in(victim);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The victim's text is exactly as written, so nothing wrote through the link.
    EXPECT_EQ(kept, "not to be touched\n");
    const auto perms = std::filesystem::status(users).permissions();
    // Neither group nor others may read, write or run the file.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    std::vector<User> loaded;
    std::string why;
    ASSERT_TRUE(loadUsers(users, loaded, why)) << why;
    // Both saves kept: the second did not drop the first user.
    EXPECT_EQ(loaded.size(), 2u);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    // Counts every entry in the folder, so any temporary file left by a save shows up as a fourth.
    EXPECT_EQ(files, 3) << "users, victim and the planted link; no file left over";
    std::filesystem::remove_all(dir);
}

TEST_F(WithUsers, RolesDecideWhatEachMayDo) {
    // No credentials on the API gives 401 with a Basic challenge, not a redirect.
    EXPECT_EQ(client().Get("/api/v1/problems")->status, 401);
    EXPECT_NE(client().Get("/api/v1/problems")->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
    EXPECT_EQ(client().Get("/")->status, 303) << "pages send a stranger to the log-in";
    // ... and back to the same view, filters and all, after it.
    std::string login = client().Get("/log/dept?dept=Sales&status=O")->get_header_value("Location");
    EXPECT_NE(login.find("status"), std::string::npos) << login;
    // next is URL-encoded so its own '&' and '=' stay inside the one field.
    auto in = client().Post("/login", "name=rob&password=rob-secret&next=" + urlEncode("/log/dept?dept=Sales&status=O"),
                            "application/x-www-form-urlencoded");
    // After the log-in the exact path and query come back as the Location.
    EXPECT_EQ(in->get_header_value("Location"), "/log/dept?dept=Sales&status=O") << in->status << in->body;
    // The stylesheet is served to a stranger, so the log-in page can be styled.
    EXPECT_EQ(client().Get("/assets/style.css")->status, 200);

    EXPECT_EQ(as("rob", "GET", "/api/v1/problems")->status, 200);
    auto r = as("rob", "POST", "/api/v1/problems", R"({"dept":"Sales","priority":5,"assignTo":"Gus Tanaka","description":"rob's problem"})");
    EXPECT_EQ(r->status, 201) << "a requester reports";
    // A requester who sends a number is refused outright rather than having it ignored.
    r = as("rob", "POST", "/api/v1/problems", R"({"number":5000,"description":"rob's own number"})");
    EXPECT_EQ(r->status, 400) << "a requester's problem is numbered when saved";
    // The requester's form has no number field at all; the staff form has one, shown empty.
    EXPECT_EQ(as("rob", "GET", "/report")->body.find("name=\"number\""), std::string::npos);
    EXPECT_NE(as("alice", "GET", "/report")->body.find("name=\"number\" value=\"\""), std::string::npos)
        << "staff may type one";
    // The version from the GET, wrapped in double quotes, is sent as the If-Match value.
    std::string v = "\"" + Json::parse(as("rob", "GET", "/api/v1/problems/1001")->body)["version"].get<std::string>() + "\"";
    // Refused with 403 before any change, so v stays current for alice below.
    EXPECT_EQ(as("rob", "PUT", "/api/v1/problems/1001", R"({"status":"C"})", v)->status, 403);
    EXPECT_EQ(as("rob", "DELETE", "/api/v1/problems/1001", "", v)->status, 403);
    EXPECT_EQ(as("rob", "POST", "/api/v1/departments", R"({"dept":"X"})")->status, 403);
    EXPECT_EQ(as("rob", "GET", "/problems/1001/edit")->status, 403);
    std::string page = as("rob", "GET", "/problems/1001")->body;
    EXPECT_EQ(page.find("/problems/1001/edit"), std::string::npos) << "no change link for a requester";

    // The same v still works for staff, since none of rob's refused requests wrote anything.
    EXPECT_EQ(as("alice", "PUT", "/api/v1/problems/1001", R"({"status":"C"})", v)->status, 200);
    EXPECT_EQ(as("alice", "POST", "/api/v1/departments", R"({"dept":"X"})")->status, 201);
    EXPECT_NE(as("alice", "GET", "/problems/1001")->body.find("/problems/1001/edit"), std::string::npos);

    // Waits for the access-log line holding user, method, path and status, and gives the log text.
    std::string text = accessLogWith(" alice PUT /api/v1/problems/1001 200 ");
    EXPECT_NE(text.find(" alice PUT /api/v1/problems/1001 200 "), std::string::npos) << text;
    // Neither password ("…-secret") may appear anywhere in the log.
    EXPECT_EQ(text.find("secret"), std::string::npos) << "no password in the log";
}

TEST_F(WithUsers, SessionsNeedTheirCsrfTokenForEveryChange) {
    std::string cookie = login("alice");
    httplib::Headers h{{"Cookie", cookie}};
    auto page = client().Get("/report", h);
    ASSERT_EQ(page->status, 200);
    std::string csrf = hidden(page->body, "csrf");
    // The form carries a token of 64 characters.
    ASSERT_EQ(csrf.size(), 64u);
    std::string form = "description=from+the+browser&dept=Sales&priority=5&assignTo=Gus+Tanaka&number=";
    auto r = client().Post("/report", h, form, "application/x-www-form-urlencoded");
    // A session cookie alone does not let a form change anything.
    EXPECT_EQ(r->status, 403) << "no token";
    r = client().Post("/report", h, form + "&csrf=" + std::string(64, 'a'), "application/x-www-form-urlencoded");
    // A well-formed token of the right length that is not this session's is refused like none.
    EXPECT_EQ(r->status, 403) << "another token";
    r = client().Post("/report", h, form + "&csrf=" + csrf, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303);
    // Saved and sent on to the new problem's page.
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1112?saved=1");

    // The API with the cookie: the token in a header.
    std::string v = Json::parse(client().Get("/api/v1/problems/1112", h)->body)["version"];
    httplib::Headers put = h;
    put.emplace("If-Match", v);
    // With the cookie and a current If-Match but no X-CSRF-Token header, the API refuses the
    // change.
    EXPECT_EQ(client().Put("/api/v1/problems/1112", put, R"({"status":"C"})", "application/json")->status, 403);
    put.emplace("X-CSRF-Token", csrf);
    EXPECT_EQ(client().Put("/api/v1/problems/1112", put, R"({"status":"C"})", "application/json")->status, 200);

    // After the log-in, only a path of this server.
    for (auto [next, to] : std::vector<std::pair<std::string, std::string>>{
             {"/problems/1001", "/problems/1001"}, {"//elsewhere.example/x", "/"}, {"/%5Celsewhere.example", "/"},
             {"/%09/elsewhere.example", "/"}, {"/%0A/elsewhere.example", "/"}, {"https://elsewhere.example/", "/"}}) {
        r = client().Post("/login", "name=rob&password=rob-secret&next=" + next, "application/x-www-form-urlencoded");
        EXPECT_EQ(r->get_header_value("Location"), to) << next;
    }

    // Logged out, the cookie opens nothing, whatever other cookies the
    // browser sends with it (one whose name ends the same way first).
    httplib::Headers out{{"Cookie", "xqvsession=another; " + h.find("Cookie")->second}};
    r = client().Post("/logout", out, "csrf=" + csrf, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303);
    // The old cookie now leads to the log-in again, as for a stranger.
    EXPECT_EQ(client().Get("/", h)->status, 303);
}

TEST_F(WithUsers, LogInsAreSlowedAfterFailures) {
    // Three wrong passwords for rob, each answered 401.
    for (int i = 0; i < 3; ++i) {
        auto r = client().Post("/login", "name=rob&password=wrong", "application/x-www-form-urlencoded");
        EXPECT_EQ(r->status, 401);
    }
    auto r = client().Post("/login", "name=rob&password=rob-secret", "application/x-www-form-urlencoded");
    // After three failures the name is held back, and the right password is answered 429 too.
    EXPECT_EQ(r->status, 429) << "even the right password waits";
    // The 429 says when to try again.
    EXPECT_FALSE(r->get_header_value("Retry-After").empty());
    // The hold is on the name, so Basic credentials for rob are refused just as the form was.
    EXPECT_EQ(client().Get("/api/v1/problems", {{"Authorization", basic("rob", "rob-secret")}})->status, 429);
    EXPECT_EQ(as("alice", "GET", "/api/v1/problems")->status, 200) << "another name is not slowed";

}

TEST_F(WithUsers, LogInsSentAtOnceAreTakenOneAfterAnother) {
    // Each request on a connection of its own, all sent at the same moment.
    auto atOnce = [&](int n, auto send) {
        std::vector<int> status(std::size_t(n), 0);
        std::vector<std::thread> senders;
        // No thread sends until all n have made their client, so the requests reach the server as
        // close together as the test can make them.
        std::latch go(n);
        for (int i = 0; i < n; ++i)
            senders.emplace_back([&, i] {
                auto c = client();
                go.arrive_and_wait();
                auto r = send(c, i);
                // Each thread writes only its own element, so the threads share no element.
                status[std::size_t(i)] = r ? r->status : 0;
            });
        for (auto& t : senders) t.join();
        return status;
    };
    // Guesses are no faster so: three are checked, the others wait.
    auto guesses = atOnce(12, [](httplib::Client& c, int i) {
        return c.Post("/login", "name=zed&password=guess" + std::to_string(i), "application/x-www-form-urlencoded");
    });
    // zed has no account; of twelve guesses sent together exactly three are checked (401) and the
    // other nine held back (429).
    EXPECT_EQ(std::count(guesses.begin(), guesses.end(), 401), 3);
    EXPECT_EQ(std::count(guesses.begin(), guesses.end(), 429), 9);
    // A client sending the right password with each of its requests is
    // never slowed.
    auto right = atOnce(8, [](httplib::Client& c, int) {
        return c.Get("/api/v1/priorities", {{"Authorization", basic("rob", "rob-secret")}});
    });
    // Failures alone count: eight right-password requests sent together all get 200.
    EXPECT_EQ(std::count(right.begin(), right.end(), 200), 8);
}

// The first line of the answer to `request` (sent as it is, and nothing
// after it) within 10 s; "" when none came.
std::string firstLine(int port, const std::string& request) {
    // Talks to the server on a raw socket, so the request goes out byte for byte as written, with
    // no body after the head.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Waits in steps of 100 ms, so the deadline is checked again at least that often.
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            // The peer closed or the read failed: whatever came so far is the answer.
            if (n <= 0) break;
            got.append(buf, std::size_t(n));
        }
    }
    close(fd);
    // With no CRLF, find gives npos and substr keeps all that came, so an empty answer gives "".
    return got.substr(0, got.find("\r\n"));
}

// The highest resident size of this process since the last reset, in MiB.
long peakMiB(bool reset) {
    // On Linux, writing "5" to clear_refs resets the peak resident size that VmHWM reports.
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    // -1 when the status file has no such line, which the test takes as a reason to skip.
    return -1;
}

TEST_F(WithUsers, PasswordChecksAreAsManyAtOnceAsTheWorkers) {
    // Each check of a password takes 64 MiB for a moment; strangers sending
    // names and passwords at once must not make the server take that many
    // times over. The server has two workers.
    long before = peakMiB(true);
    // The server runs in this process, so this process's peak size includes its password checks.
    if (before < 0) GTEST_SKIP() << "no peak size in /proc";
    std::vector<std::thread> senders;
    // Sixteen senders with names no account has, so each may still cost a check; all are held
    // until every client exists.
    std::latch go(16);
    for (int i = 0; i < 16; ++i)
        senders.emplace_back([&, i] {
            auto c = client();
            go.arrive_and_wait();
            c.Get("/api/v1/priorities", {{"Authorization", basic("stranger" + std::to_string(i), "guess")}});
        });
    for (auto& t : senders) t.join();
    // The rise must stay under six checks' worth (384 MiB), far below sixteen at once (1024 MiB).
    EXPECT_LT(peakMiB(false) - before, 6 * 64) << "MiB more at the peak";
}

TEST_F(WithUsers, RequestsHaveLimits) {
    // A description of 300 KiB, refused as too large with 413.
    std::string big(300 * 1024, 'x');
    auto r = as("alice", "POST", "/api/v1/problems", "{\"description\":\"" + big + "\"}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    // A body sent in chunks states no length to check before it is read: it
    // is refused at once, before any of it is read, whoever sends it.
    for (const char* path : {"/api/v1/problems", "/login"}) {
        std::string head = std::string("POST ") + path +
                           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n";
        // The head alone is sent: a server that waited to read the chunks would give no line
        // within ten seconds, and the test would see "".
        EXPECT_EQ(firstLine(server->port(), head), "HTTP/1.1 411 Length Required") << path;
    }
}

// The demo data plus problem 666, written through the data layer with values no form would take:
// markup, quotes, control bytes, a line of 76 '<' and markup in the last problem line.
class Pages : public WebTest {
protected:
    void SetUp() override {
        demo(12);
        // Values no form would take, put in the files by other means.
        data::QvLogFile log(dir, clock);
        log.share();
        // Any error opening the data files stops the test here rather than in a page.
        ASSERT_EQ(log.errorCode(), 0);
        log.rec.Number = 666;
        log.rec.Status = "O";
        log.rec.Description = "<script>alert(1)</script>\"'&";
        // Holds a control byte, an escape sequence, DEL and a double quote around plain letters.
        log.rec.UserReporting = std::string("a\x01\x1b[31m\x7f\"b");
        log.rec.Dept = "<b>bold</b>";
        log.rec.ProblemLine[0] = std::string(76, '<');
        log.rec.ProblemLine[15] = "</div><img src=x onerror=alert(2)>";
        // An Add with no before image and the record as the after image.
        auto r = data::updateRecord(log, {data::Operation::Add, 0, {}, log.image()});
        ASSERT_EQ(r.outcome, data::Outcome::Written);
        // Started with default options; the tests here use its pages and API with no credentials.
        startServer();
    }
};

// The report form proposes no number: a problem is numbered as it is saved,
// so two people who opened the form at once both save it; past the field's
// last number a report takes the next free number that fits.
TEST_F(Pages, AReportIsNumberedWhenSaved) {
    // Both forms are fetched before either is saved, as two people opening the form at once.
    auto first = client().Get("/report"), second = client().Get("/report");
    ASSERT_EQ(first->status, 200);
    // What the form sends: its number field as it was shown.
    auto post = [&](const std::string& page, const std::string& number, const std::string& description) {
        return client().Post("/report",
                             "csrf=" + hidden(page, "csrf") + "&number=" + number + "&description=" + description +
                                 "&dept=Sales&priority=5&assignTo=Gus+Tanaka",
                             "application/x-www-form-urlencoded");
    };
    // Each post sends the number field as its page showed it.
    auto r = post(first->body, hidden(first->body, "number"), "first");
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1112?saved=1") << r->status;
    r = post(second->body, hidden(second->body, "number"), "second");
    // The second form, saved after the first, still gets a number of its own.
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1212?saved=1") << r->status;

    // Staff may type a number: one that exists is refused.
    r = post(first->body, "1212", "again");
    // A typed number that exists is refused with 409.
    EXPECT_EQ(r->status, 409);
    r = post(first->body, "9999950", "near the last");
    EXPECT_EQ(r->get_header_value("Location"), "/problems/9999950?saved=1") << r->status;
    for (const char* next : {"/problems/9999951?saved=1", "/problems/9999952?saved=1"}) {
        // A blank number after 9999950 takes the next numbers up.
        r = post(first->body, "", "after");
        EXPECT_EQ(r->get_header_value("Location"), next) << r->status << r->body;
    }
}

// Undoes the five entities the pages write; "&amp;" goes last so "&amp;lt;" becomes "&lt;" and not
// "<".
std::string htmlText(std::string s) {
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

std::string fileBytes(const std::string& path) {
    // The whole file as bytes; a file that cannot be opened gives "".
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The change form sent back as it came writes nothing: no history entry,
// the data file as it was.
TEST_F(Pages, SavingAProblemUnchangedWritesNothing) {
    auto form = client().Get("/problems/1003/edit");
    ASSERT_EQ(form->status, 200);
    std::string body;
    const std::string& page = form->body;
    // Every text or hidden input, name and value; values are unescaped and URL-encoded again, so
    // the post carries what the page showed.
    std::regex input("<input type=\"(?:text|hidden)\"[^>]* name=\"([^\"]+)\" value=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), input); it != std::sregex_iterator(); ++it)
        body += (body.empty() ? "" : "&") + (*it)[1].str() + "=" + urlEncode(htmlText((*it)[2].str()));
    std::smatch text;
    // The textarea's text starts after the newline that follows its opening tag.
    ASSERT_TRUE(std::regex_search(page, text, std::regex("name=\"text\"[^>]*>\n([\\s\\S]*?)</textarea>")));
    body += "&text=" + urlEncode(htmlText(text[1].str()));
    // The history's length and the data file's bytes before the post, to compare after it.
    const std::size_t entries = data::readHistoryFile(dir).entries.size();
    const std::string stored = fileBytes(dir + "/QVLOG.DAT");
    auto r = client().Post("/problems/1003", body, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303) << r->body;
    EXPECT_EQ(data::readHistoryFile(dir).entries.size(), entries);
    EXPECT_EQ(fileBytes(dir + "/QVLOG.DAT"), stored);
    // One field changed is written.
    const std::size_t at = body.find("&description=") + 13;
    body.replace(at, body.find('&', at) - at, "CHANGED");
    r = client().Post("/problems/1003", body, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303) << r->body;
    // A real change adds exactly one history entry.
    EXPECT_EQ(data::readHistoryFile(dir).entries.size(), entries + 1);
}

TEST_F(Pages, HostileValuesInTheFilesAreShownEscaped) {
    for (std::string path : {"/problems/666", "/", "/log/dept", "/log/status?status=O", "/dashboard",
                             "/problems/666/edit"}) {
        auto r = client().Get(path);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << path;
        const std::string& b = r->body;
        // The raw markup from the files must never reach a page as markup.
        EXPECT_EQ(b.find("<script>alert"), std::string::npos) << path;
        EXPECT_EQ(b.find("<b>bold"), std::string::npos) << path;
        EXPECT_EQ(b.find("<img"), std::string::npos) << path;
        // No byte below 0x20 but newline, and no DEL, in any page; bytes of 0x80 and up are not
        // checked here.
        for (char c : b) EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7f) << path << " has a raw control byte";
        // Every script comes from a file of ours.
        std::smatch m;
        // A script tag is allowed only with a src under /assets/, so a page holds no inline
        // script.
        EXPECT_FALSE(std::regex_search(b, m, std::regex("<script(?![^>]*src=\"/assets/)"))) << path;
        EXPECT_NE(r->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    }
    std::string page = client().Get("/problems/666")->body;
    // The description shown with each of <, >, ", ' and & as its entity.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"), std::string::npos);
    // All 76 characters of the line appear in their shown and escaped form, not a shortened line.
    EXPECT_NE(page.find(html(shownText(std::string(76, '<')))), std::string::npos) << "the whole 76-character line";
    Json j = Json::parse(client().Get("/api/v1/problems/666")->body);
    // The API gives the stored value as it is, with no HTML escaping.
    EXPECT_EQ(j["description"], "<script>alert(1)</script>\"'&");
}

TEST_F(Pages, AChangeKeepsTheControlBytesOfAFieldLeftAsItWas) {
    auto form = client().Get("/problems/666/edit");
    ASSERT_EQ(form->status, 200);
    // The form posted with a new description, while userReporting is sent as its shown text, as
    // the page displayed it.
    std::string body = "csrf=" + hidden(form->body, "csrf") + "&version=" + hidden(form->body, "version") +
                       "&number=666&status=O&priority=2&description=NEW&dept=&assignTo=&openDate=&closeDate="
                       "&reqdCompDate=&text=&userReporting=" + urlEncode(shownText("a\x01\x1b[31m\x7f\"b"));
    auto r = client().Post("/problems/666", body, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303) << r->body;
    Json p = Json::parse(client().Get("/api/v1/problems/666")->body);
    EXPECT_EQ(p["description"], "NEW");
    // A field sent back in its shown form is stored unchanged rather than refused.
    EXPECT_EQ(p["userReporting"], shownText("a\x01\x1b[31m\x7f\"b")) << "kept, not refused";
    // Typed anew, the glyph of a control byte is refused.
    std::string version = hidden(form->body, "version");
    // The version after the first save, so the second post is judged on its text and not on a
    // stale version.
    body.replace(body.find(version), version.size(), p["version"].get<std::string>());
    // 15 is the length of "description=NEW"; the bytes after it are UTF-8 for U+2190.
    body.replace(body.find("description=NEW"), 15, "description=NEW" + urlEncode("\xe2\x86\x90"));
    r = client().Post("/problems/666", body, "application/x-www-form-urlencoded");
    // Typed anew, the character is refused, and the answer names it by its code point.
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(r->body.find("U+2190"), std::string::npos);
}

TEST_F(Pages, TheConflictPageShowsTheirVersionBesideTheEdits) {
    auto form = client().Get("/problems/1003/edit");
    ASSERT_EQ(form->status, 200);
    std::string version = hidden(form->body, "version"), csrf = hidden(form->body, "csrf");
    ASSERT_FALSE(version.empty());
    {
        // A terminal station changes the problem meanwhile.
        data::QvLogFile log(dir, clock);
        log.share();
        log.rec.Number = 1003;
        log.get(data::QVLRecord::NumberKey);
        data::RecordImage before = log.image();
        log.rec.Description = "TERMINAL WAS HERE";
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Change, log.pointer(), before, log.image()}).outcome,
                  data::Outcome::Written);
    }
    std::string body = "csrf=" + csrf + "&version=" + version +
                       "&number=1003&status=O&priority=2&description=MY+EDIT&dept=&assignTo=&userReporting=&openDate="
                       "&closeDate=&reqdCompDate=&text=";
    // The stale version gets the conflict page itself (200), not a redirect.
    auto r = client().Post("/problems/1003", body, "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("CHANGED BY ANOTHER STATION"), std::string::npos);
    EXPECT_NE(r->body.find("TERMINAL WAS HERE"), std::string::npos) << "their version";
    EXPECT_NE(r->body.find("value=\"MY EDIT\""), std::string::npos) << "the user's edits";
    // The refused save wrote nothing: the file still holds the station's text.
    EXPECT_EQ(Json::parse(client().Get("/api/v1/problems/1003")->body)["description"], "TERMINAL WAS HERE");
    // Saving from the conflict page writes the edits over their version.
    std::string theirs = hidden(r->body, "version");
    EXPECT_NE(theirs, version);
    body.replace(body.find(version), version.size(), theirs);
    r = client().Post("/problems/1003", body, "application/x-www-form-urlencoded");
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(Json::parse(client().Get("/api/v1/problems/1003")->body)["description"], "MY EDIT");
}

TEST_F(Pages, AChangeOfAProblemDeletedMeanwhileAddsItAnewWithItsTimeOpened) {
    // The time the problem was first opened, to compare once it is added anew.
    std::string opened = Json::parse(client().Get("/api/v1/problems/1006")->body)["timeOpened"];
    ASSERT_FALSE(opened.empty());
    auto form = client().Get("/problems/1006/edit");
    {
        // A terminal station deletes it meanwhile.
        data::QvLogFile log(dir, clock);
        // Deletes 1006 with its current image as the before image and nothing after.
        log.share();
        log.rec.Number = 1006;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Delete, log.pointer(), log.image(), {}}).outcome,
                  data::Outcome::Written);
    }
    std::string body = "csrf=" + hidden(form->body, "csrf") + "&version=" + hidden(form->body, "version") +
                       "&timeOpened=" + urlEncode(hidden(form->body, "timeOpened")) +
                       "&number=1006&status=O&priority=2&description=STILL+NEEDED&dept=&assignTo=&userReporting="
                       "&openDate=&closeDate=&reqdCompDate=&text=";
    auto r = client().Post("/problems/1006", body, "application/x-www-form-urlencoded");
    // The redirect says the problem was added anew rather than saved.
    EXPECT_EQ(r->get_header_value("Location"), "/problems/1006?saved=anew");
    EXPECT_EQ(Json::parse(client().Get("/api/v1/problems/1006")->body)["timeOpened"], opened);
}

TEST_F(Pages, CloseAndDeleteFromAProblemPageSayWhatWasDone) {
    auto page = client().Get("/problems/1004");
    ASSERT_EQ(page->status, 200);
    {
        // A terminal station deletes it meanwhile.
        data::QvLogFile log(dir, clock);
        log.share();
        log.rec.Number = 1004;
        log.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(data::updateRecord(log, {data::Operation::Delete, log.pointer(), log.image(), {}}).outcome,
                  data::Outcome::Written);
    }
    auto r = client().Post("/problems/1004/close",
                           "csrf=" + hidden(page->body, "csrf") + "&version=" + hidden(page->body, "version"),
                           "application/x-www-form-urlencoded");
    // Closing a problem deleted meanwhile gives 404 and a page saying nothing was closed.
    EXPECT_EQ(r->status, 404);
    EXPECT_NE(r->body.find("nothing was closed"), std::string::npos);
    // The close did not write a new blank record under the same number.
    EXPECT_EQ(client().Get("/api/v1/problems/1004")->status, 404) << "not added anew as a blank closed problem";

    // A delete leads to the log, which says so.
    page = client().Get("/problems/1005");
    r = client().Post("/problems/1005/delete",
                      "csrf=" + hidden(page->body, "csrf") + "&version=" + hidden(page->body, "version"),
                      "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 303);
    // The Location of the delete's redirect is a page that names the deleted problem.
    EXPECT_NE(client().Get(r->get_header_value("Location"))->body.find("Problem 1005 was deleted."), std::string::npos);
}

}  // namespace
}  // namespace qv::web::test

namespace qv::web::test {
namespace {

TEST_F(Pages, CodeTablesFromTheirPage) {
    // One csrf token from this page serves every post below.
    auto page = client().Get("/tables/assignees");
    ASSERT_EQ(page->status, 200);
    std::string csrf = hidden(page->body, "csrf");
    auto r = client().Post("/tables/assignees", "csrf=" + csrf + "&assignTo=new+helper",
                           "application/x-www-form-urlencoded");
    ASSERT_EQ(r->status, 200);
    // An added assignee comes back upper-cased.
    EXPECT_NE(r->body.find("value=\"NEW HELPER\""), std::string::npos) << "added, upper-cased";
    r = client().Post("/tables/assignees", "csrf=" + csrf + "&assignTo=", "application/x-www-form-urlencoded");
    // An empty value is refused with a message naming the field.
    EXPECT_NE(r->body.find("assignTo: required"), std::string::npos);
    r = client().Post("/tables/priorities", "csrf=" + csrf + "&priority=3&description=Again",
                      "application/x-www-form-urlencoded");
    // Priority 3 is already in the table, so adding it again is refused as a duplicate.
    EXPECT_NE(r->body.find("CREATES DUPLICATE ENTRY"), std::string::npos);

    // The row's own form: its id and version are in its action and fields.
    Json rows = Json::parse(client().Get("/api/v1/assignees")->body)["assignees"];
    Json added;
    for (auto& a : rows)
        if (a["assignTo"] == "NEW HELPER") added = a;
    ASSERT_FALSE(added.is_null());
    std::string row = "/tables/assignees/" + std::to_string(added["id"].get<int>());
    std::string v = added["version"];
    r = client().Post(row, "csrf=" + csrf + "&version=" + v + "&assignTo=renamed", "application/x-www-form-urlencoded");
    EXPECT_NE(r->body.find("value=\"RENAMED\""), std::string::npos);
    // v was the version before the rename, so this delete meets the conflict message and removes
    // nothing.
    r = client().Post(row + "/delete", "csrf=" + csrf + "&version=" + v, "application/x-www-form-urlencoded");
    EXPECT_NE(r->body.find("CHANGED BY ANOTHER STATION"), std::string::npos) << "a delete from the version before";
    // "/tables/assignees/7".substr(7) is "/assignees/7", so the API path becomes
    // "/api/v1/assignees/7".
    std::string now = Json::parse(client().Get("/api/v1" + row.substr(7))->body)["version"];
    r = client().Post(row + "/delete", "csrf=" + csrf + "&version=" + now, "application/x-www-form-urlencoded");
    EXPECT_NE(r->body.find("Deleted."), std::string::npos);
    EXPECT_EQ(r->body.find("RENAMED"), std::string::npos);
}

// HTTPS with a certificate made for the test (when the openssl command is
// there): the session cookie is then Secure.
TEST(WebTls, ServesHttpsWithSecureCookies) {
    std::string dir = makeTempFolder();
    // Makes a self-signed key and certificate for localhost, then a demo data folder d with three
    // problems; either failing skips the test.
    std::string cmd = "cd " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                      "-days 2 -subj /CN=localhost >/dev/null 2>&1 && " + QVTOOL_PATH + " demo d --problems 3 >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "no openssl command to make a certificate";
    }
    ASSERT_GE(sodium_init(), 0);
    User u{"tess", Role::Staff, ""};
    std::string why;
    ASSERT_TRUE(hashPassword("tess-secret", u.hash));
    ASSERT_TRUE(saveUser(dir + "/users", u, why));
    FixedClock clock(dayNumber({2026, 12, 13}), 1);
    Options o;
    o.folder = dir + "/d";
    // Port 0, with the port actually used read back through server.port().
    o.port = 0;
    o.workers = 1;
    o.users = dir + "/users";
    o.cert = dir + "/cert.pem";
    o.key = dir + "/key.pem";
    o.accessLog = dir + "/access.log";
    WebServer server(o, clock);
    ASSERT_TRUE(server.start(why)) << why;
    // run() is called on a thread of its own; stop() below must come before the join.
    std::thread t([&] { server.run(); });
    httplib::SSLClient c("127.0.0.1", server.port());
    // The certificate is self-signed, so the client does not check it.
    c.enable_server_certificate_verification(false);
    auto r = c.Post("/login", "name=tess&password=tess-secret", "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << "the server listens from start() on";
    EXPECT_EQ(r->status, 303);
    // Over HTTPS the session cookie is marked Secure.
    EXPECT_NE(r->get_header_value("Set-Cookie").find("; Secure"), std::string::npos);
    httplib::Client plain("127.0.0.1", server.port());
    // Plain HTTP on the same port must not get a 200 from the API.
    EXPECT_FALSE(plain.Get("/api/v1/problems") && plain.Get("/api/v1/problems")->status == 200);
    server.stop();
    t.join();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv::web::test
