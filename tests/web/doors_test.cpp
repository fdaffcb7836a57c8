// The doors: which names and pages a server without users answers, files
// others could change refused at the start, form tokens whatever the
// log-in; sessions kept in the folder (a restart, a second server, a
// log-out everywhere) and the users file read again while serving.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <sstream>

#include "web/auth.h"
#include "web/doors.h"
#include "web/sessions.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

std::string basicAuth(const std::string& user, const std::string& pw) {
    std::string plain = user + ":" + pw;
    std::string out(sodium_base64_ENCODED_LEN(plain.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return "Basic " + out;
}

std::string hiddenField(const std::string& page, const std::string& name) {
    std::smatch m;
    std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const kForm = "application/x-www-form-urlencoded";

TEST(Doors, HostsOriginsAndFormFieldsAreReadAsBrowsersSendThem) {
    const std::vector<std::string> names{"Office-PC"};
    for (auto [host, served] : std::vector<std::pair<const char*, bool>>{
             {"localhost:8080", true}, {"LOCALHOST", true}, {"localhost.:8080", true}, {"127.0.0.1:8080", true},
             {"127.0.0.2", true}, {"[::1]:8080", true}, {"office-pc:8080", true}, {"evil.example:8080", false},
             {"127.0.0.1.evil.example", false}, {"localhost.evil.example", false}, {"", false},
             {"::1", false}, {"[::1", false}, {"localhost:80x", false}, {"10.0.0.1:8080", false}})
        EXPECT_EQ(loopbackHost(host, names), served) << host;

    for (auto [host, origin, referer, same] : std::vector<std::tuple<const char*, const char*, const char*, bool>>{
             {"127.0.0.1:8080", "http://127.0.0.1:8080", "", true},
             {"127.0.0.1:8080", "", "http://127.0.0.1:8080/problems/1?x=1", true},
             {"127.0.0.1:8080", "", "", true},  // a program, not a page
             {"qv.example", "https://qv.example", "", true},
             {"qv.example:443", "https://QV.example", "", true},
             {"qv.example", "http://qv.example:8080", "", false},
             {"127.0.0.1:8080", "http://evil.example", "", false},
             {"127.0.0.1:8080", "null", "", false},
             {"127.0.0.1:8080", "http://evil.example", "http://127.0.0.1:8080/", false},
             {"127.0.0.1:8080", "", "http://127.0.0.1:8080@evil.example/", false},
             {"127.0.0.1:8080", "http://127.0.0.1:8081", "", false}})
        EXPECT_EQ(sameOrigin(host, origin, referer), same) << host << " " << origin << " " << referer;

    EXPECT_EQ(formField("a=1&csrf=ab%63d&x=", "csrf"), "abcd");
    EXPECT_EQ(formField("xcsrf=1&csrf=two+words", "csrf"), "two words");
    EXPECT_EQ(formField("csrfx=1", "csrf"), "");
}

class OpenServer : public WebTest {
protected:
    void SetUp() override { demo(5); }
    httplib::Result get(const std::string& host, const std::string& path) {
        return client().Get(path, {{"Host", host}});
    }
    httplib::Result post(const std::string& path, const std::string& body, const char* type,
                         httplib::Headers h = {}) {
        return client().Post(path, h, body, type);
    }
    std::string here() { return "127.0.0.1:" + std::to_string(server->port()); }
};

// A page on a name that a DNS server points at 127.0.0.1 reaches the port,
// but names itself in Host and Origin: neither reading nor changing.
TEST_F(OpenServer, ServesOnlyItsOwnNamesAndChangesFromItsOwnPages) {
    Options o;
    o.names = {"office-pc"};
    startServer(o);
    const std::string port = ":" + std::to_string(server->port());
    for (std::string host : {"localhost", "127.0.0.1", "[::1]", "office-pc"})
        EXPECT_EQ(get(host + port, "/api/v1/problems")->status, 200) << host;
    for (std::string host : {"rebound.example" + port, std::string("rebound.example")}) {
        auto r = get(host, "/api/v1/problems");
        EXPECT_EQ(r->status, 421) << host;
        EXPECT_NE(r->body.find("own names"), std::string::npos) << r->body;
        EXPECT_EQ(get(host, "/")->status, 421) << host;
        EXPECT_EQ(client().Post("/api/v1/problems", {{"Host", host}}, R"({"description":"planted"})",
                                "application/json")->status, 421);
    }

    const std::string csrf = hiddenField(client().Get("/report")->body, "csrf");
    ASSERT_EQ(csrf.size(), 64u);
    const std::string form = "description=from+a+page&dept=Sales&priority=5&assignTo=Gus+Tanaka&number=&csrf=" + csrf;
    for (auto [origin, status] : std::vector<std::pair<std::string, int>>{
             {"http://evil.example", 403}, {"null", 403}, {"http://" + here(), 303}, {"", 303}}) {
        httplib::Headers h;
        if (!origin.empty()) h.emplace("Origin", origin);
        EXPECT_EQ(post("/report", form, kForm, h)->status, status) << origin;
        EXPECT_EQ(post("/api/v1/problems", R"({"dept":"Sales","priority":5,"assignTo":"Gus Tanaka","description":"from a script"})", "application/json", h)->status,
                  status == 303 ? 201 : 403)
            << origin;
    }
    EXPECT_EQ(post("/report", form, kForm, {{"Referer", "http://evil.example/x"}})->status, 403);
    auto list = nlohmann::json::parse(client().Get("/api/v1/problems")->body);
    EXPECT_EQ(list["problems"].size(), 5u + 4u) << "two from pages, two from programs";
}

// The users file and the TLS key, and the station's own key, are their
// owner's alone; the start says how to mend them.
TEST_F(OpenServer, FilesOthersCouldChangeAreRefusedAtTheStart) {
    User u{"ann", Role::Staff, ""};
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(hashPassword("ann-secret", u.hash));
    std::string why;
    const std::string users = dir + "/users", key = dir + "/key.pem", cert = dir + "/cert.pem";
    ASSERT_TRUE(saveUser(users, u, why)) << why;
    { std::ofstream(key) << "-----BEGIN PRIVATE KEY-----\n"; }
    { std::ofstream(cert) << "-----BEGIN CERTIFICATE-----\n"; }
    ::chmod(key.c_str(), 0600);
    ::chmod(cert.c_str(), 0644);
    struct Case {
        const char* file;
        mode_t mode;
        bool tls;
        const char* mend;
    };
    for (Case c : {Case{"users", 0666, false, "chmod go-w "}, Case{"users", 0620, false, "chmod go-w "},
                   Case{"key.pem", 0640, true, "chmod 600 "}, Case{"key.pem", 0604, true, "chmod 600 "},
                   Case{"cert.pem", 0646, true, "chmod go-w "}}) {
        const std::string path = dir + "/" + c.file;
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        Options o;
        o.folder = dir;
        o.port = 0;
        o.users = users;
        if (c.tls) o.cert = cert, o.key = key;
        WebServer s(o, clock);
        EXPECT_FALSE(s.start(why)) << c.file;
        EXPECT_NE(why.find(c.mend + path), std::string::npos) << why;
        ::chmod(path.c_str(), before.st_mode & 07777);
    }
    // A users file of another user (not root) is that user's to change.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
        Options o;
        o.folder = dir;
        o.port = 0;
        o.users = users;
        WebServer s(o, clock);
        EXPECT_FALSE(s.start(why));
        EXPECT_NE(why.find(users + " belongs to another user"), std::string::npos) << why;
        ASSERT_EQ(::chown(users.c_str(), 0, 0), 0);
    }
    // The folder's key, made at the first start, is the station's secret.
    Options o;
    o.folder = dir;
    o.port = 0;
    {
        WebServer s(o, clock);
        ASSERT_TRUE(s.start(why)) << why;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/qvweb-key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod((dir + "/qvweb-key").c_str(), 0644);
    WebServer s(o, clock);
    EXPECT_FALSE(s.start(why));
    EXPECT_NE(why.find("chmod 600 " + dir + "/qvweb-key"), std::string::npos) << why;
}

class UsersServers : public WebTest {
protected:
    std::string users;
    // A second server on the same folder, as a second process would be.
    std::unique_ptr<WebServer> other;
    std::thread otherThread;
    std::ofstream otherErrors;

    void SetUp() override {
        demo(5);
        users = dir + "/users";
        addUser("alice", Role::Staff);
        addUser("rob", Role::Requester);
        startServer(options());
    }
    void TearDown() override {
        stopOther();
        WebTest::TearDown();
    }
    Options options() {
        Options o;
        o.users = users;
        return o;
    }
    void addUser(const std::string& name, Role role, const std::string& password = "") {
        ASSERT_GE(sodium_init(), 0);
        User u{name, role, ""};
        ASSERT_TRUE(hashPassword(password.empty() ? name + "-secret" : password, u.hash));
        std::string why;
        ASSERT_TRUE(saveUser(users, u, why)) << why;
    }
    void startOther() {
        Options o = options();
        o.folder = dir;
        o.port = 0;
        o.workers = 2;
        o.accessLog = dir + "/access-other.log";
        other = std::make_unique<WebServer>(o, clock);
        otherErrors.open(dir + "/errors-other.log");
        other->setErrorOutput(otherErrors);
        std::string why;
        ASSERT_TRUE(other->start(why)) << why;
        otherThread = std::thread([this] { other->run(); });
    }
    void stopOther() {
        if (other) other->stop();
        if (otherThread.joinable()) otherThread.join();
        other.reset();
        otherErrors.close();
    }
    void restart() {
        server->stop();
        thread.join();
        server.reset();
        errors.close();
        startServer(options());
    }
    httplib::Client clientOf(WebServer& s) {
        httplib::Client c("127.0.0.1", s.port());
        c.set_read_timeout(std::chrono::seconds(30));
        return c;
    }
    // Logs in through the form on that server; the cookie, "" when refused.
    std::string login(WebServer& s, const std::string& user, const std::string& password = "") {
        auto r = clientOf(s).Post("/login", "name=" + user + "&password=" +
                                                (password.empty() ? user + "-secret" : password) + "&next=/",
                                  kForm);
        if (!r || r->status != 303) return "";
        std::string cookie = r->get_header_value("Set-Cookie");
        return cookie.substr(0, cookie.find(';'));
    }
    // The user a server sees behind the cookie: "" when it sees none.
    std::string who(WebServer& s, const std::string& cookie) {
        auto r = clientOf(s).Get("/report", {{"Cookie", cookie}});
        return r && r->status == 200 ? hiddenField(r->body, "csrf") : "";
    }
};

TEST_F(UsersServers, PageFormsNeedTheirTokenInTheBodyUnderBasicToo) {
    const httplib::Headers h{{"Authorization", basicAuth("alice", "alice-secret")}};
    const std::string csrf = hiddenField(client().Get("/report", h)->body, "csrf");
    ASSERT_EQ(csrf.size(), 64u) << "a form under Basic carries a token";
    const std::string form = "description=under+basic&dept=Sales&priority=5&assignTo=Gus+Tanaka&number=";
    EXPECT_EQ(client().Post("/report", h, form, kForm)->status, 403) << "no token";
    EXPECT_EQ(client().Post("/report?csrf=" + csrf, h, form, kForm)->status, 403) << "the token in the query";
    EXPECT_EQ(client().Post("/report", h, form + "&csrf=" + std::string(64, '0'), kForm)->status, 403);
    const httplib::Headers robs{{"Authorization", basicAuth("rob", "rob-secret")}};
    EXPECT_EQ(client().Post("/report", robs, form + "&csrf=" + csrf, kForm)->status, 403) << "another user's token";
    EXPECT_EQ(client().Post("/report", h, form + "&csrf=" + csrf, kForm)->status, 303);
    // A session's form: the query does not carry its token either.
    const std::string cookie = login(*server, "alice");
    const std::string own = who(*server, cookie);
    ASSERT_EQ(own.size(), 64u);
    EXPECT_EQ(client().Post("/report?csrf=" + own, {{"Cookie", cookie}}, form, kForm)->status, 403);
    EXPECT_EQ(client().Post("/report", {{"Cookie", cookie}}, form + "&csrf=" + own, kForm)->status, 303);
    // The API under Basic is a program's: no token.
    EXPECT_EQ(client().Post("/api/v1/problems", h, R"({"dept":"Sales","priority":5,"assignTo":"Gus Tanaka","description":"a program's"})", "application/json")->status,
              201);
}

TEST_F(UsersServers, ASessionHoldsAfterARestartAndOnEveryServerUntilItsLogOut) {
    const std::string cookie = login(*server, "alice");
    ASSERT_FALSE(cookie.empty());
    const std::string csrf = who(*server, cookie);
    ASSERT_EQ(csrf.size(), 64u);
    // The store keeps no session id, and is its owner's alone.
    const std::string id = cookie.substr(cookie.find('=') + 1);
    const std::string store = readFile(dir + "/qvweb-sessions");
    EXPECT_NE(store.find(" alice "), std::string::npos) << store;
    EXPECT_EQ(store.find(id), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/qvweb-sessions").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    restart();
    EXPECT_EQ(who(*server, cookie), csrf) << "after a restart";
    startOther();
    // The second one looks as it does on a network filesystem.
    other->authority().sessions.lockReads(true);
    EXPECT_EQ(who(*other, cookie), csrf) << "on a second server";
    const std::string robs = login(*other, "rob");
    ASSERT_FALSE(robs.empty());
    EXPECT_FALSE(who(*server, robs).empty()) << "a log-in on the second server holds on the first";

    // The token works on either server.
    EXPECT_EQ(clientOf(*other).Post("/report", {{"Cookie", cookie}}, "description=on+the+other&dept=Sales&priority=5&assignTo=Gus+Tanaka&csrf=" + csrf, kForm)
                  ->status,
              303);
    auto out = clientOf(*other).Post("/logout", {{"Cookie", cookie}}, "csrf=" + csrf, kForm);
    EXPECT_EQ(out->status, 303);
    EXPECT_EQ(who(*server, cookie), "") << "logged out on the other server, out here too";
    EXPECT_EQ(client().Get("/api/v1/problems", {{"Cookie", cookie}})->status, 401);
    EXPECT_EQ(client().Get("/", {{"Cookie", cookie}})->status, 303);
    EXPECT_FALSE(who(*server, robs).empty()) << "another session goes on";
    const std::string alices = login(*server, "alice");
    EXPECT_FALSE(who(*other, alices).empty()) << "a log-in on the first holds on the second";
    EXPECT_EQ(clientOf(*server).Post("/logout", {{"Cookie", alices}}, "csrf=" + who(*server, alices), kForm)->status, 303);
    EXPECT_EQ(who(*other, alices), "") << "logged out on the first, out on the second";
    restart();
    EXPECT_EQ(who(*server, cookie), "") << "nor after a restart";
}

// Log-ins at once on two servers lose none of each other's sessions, and
// lookups meanwhile (one server taking the lock for them) wait their turn.
TEST_F(UsersServers, LogInsAtOnceOnTwoServersAreAllKept) {
    startOther();
    other->authority().sessions.lockReads(true);
    const std::string reader = login(*other, "rob");
    ASSERT_FALSE(reader.empty());
    std::vector<std::string> cookies(8);
    std::atomic<bool> done{false};
    std::atomic<int> lookups{0};
    std::thread looking([&] {
        while (!done) {
            if (!who(*other, reader).empty()) ++lookups;
        }
    });
    std::vector<std::thread> logins;
    for (std::size_t i = 0; i < cookies.size(); ++i)
        logins.emplace_back([&, i] { cookies[i] = login(i % 2 ? *other : *server, "alice"); });
    for (auto& t : logins) t.join();
    done = true;
    looking.join();
    EXPECT_GT(lookups.load(), 0);
    for (const std::string& c : cookies) {
        ASSERT_FALSE(c.empty());
        EXPECT_FALSE(who(*server, c).empty());
        EXPECT_FALSE(who(*other, c).empty());
    }
}

TEST_F(UsersServers, TheUsersFileIsReadAgainWhenItChanges) {
    EXPECT_EQ(login(*server, "carol"), "");
    addUser("carol", Role::Staff);
    const std::string carol = login(*server, "carol");
    EXPECT_FALSE(carol.empty()) << "a new user logs in without a restart";
    EXPECT_EQ(client().Get("/api/v1/problems", {{"Authorization", basicAuth("carol", "carol-secret")}})->status, 200);
    startOther();
    const std::string robs = login(*other, "rob");
    ASSERT_FALSE(robs.empty());

    // Removed: its sessions end everywhere, and its password opens nothing.
    std::istringstream none("");
    std::streambuf* keyboard = std::cin.rdbuf(none.rdbuf());
    EXPECT_EQ(passwdCommand({users, "--delete", "carol"}), 0);
    EXPECT_EQ(passwdCommand({users, "--delete", "nobody"}), 1);
    std::cin.rdbuf(keyboard);
    EXPECT_EQ(who(*server, carol), "");
    EXPECT_EQ(who(*other, carol), "");
    EXPECT_EQ(client().Get("/api/v1/problems", {{"Authorization", basicAuth("carol", "carol-secret")}})->status, 401);
    // A new password ends the user's sessions; a new role takes hold in them.
    addUser("rob", Role::Requester, "rob-new-secret");
    EXPECT_EQ(who(*server, robs), "");
    const std::string again = login(*server, "rob", "rob-new-secret");
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(clientOf(*other).Get("/problems/1001/edit", {{"Cookie", again}})->status, 403);
    std::vector<User> now;
    std::string why;
    ASSERT_TRUE(loadUsers(users, now, why));
    for (User& u : now)
        if (u.name == "rob") u.role = Role::Staff, saveUser(users, u, why);
    EXPECT_EQ(clientOf(*other).Get("/problems/1001/edit", {{"Cookie", again}})->status, 200);

    // A users file others could change is not taken while serving either.
    ASSERT_EQ(::chmod(users.c_str(), 0666), 0);
    addUser("mallory", Role::Staff);
    ::chmod(users.c_str(), 0666);
    EXPECT_EQ(login(*server, "mallory"), "");
    EXPECT_NE(errorsWith("chmod go-w").find("chmod go-w " + users), std::string::npos);
    EXPECT_FALSE(login(*server, "alice").empty()) << "the users read before stay in force";
}

}  // namespace
}  // namespace qv::web::test
