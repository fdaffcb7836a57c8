// The API's reads against a running server: pages of the log in each order
// with locator, filters and cursors; one problem with its version; code
// tables; printouts; errors; damage answered with 503 while serving goes on.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "data/records.h"
#include "web/web_text.h"
#include "web_fixture.h"

namespace qv::web::test {
namespace {

using Json = nlohmann::ordered_json;

class ApiRead : public WebTest {
protected:
    void SetUp() override {
        demo(45);
        startServer();
    }
    Json get(const std::string& path, int status = 200) {
        auto r = client().Get(path);
        EXPECT_TRUE(r) << path;
        if (!r) return Json();
        EXPECT_EQ(r->status, status) << path << ": " << r->body;
        return Json::parse(r->body);
    }
    // Every problem of an order, page after page by the next cursors.
    std::vector<Json> walk(const std::string& query, int limit, std::vector<std::string>* prevs = nullptr) {
        std::vector<Json> all;
        std::string cursor;
        for (int guard = 0; guard < 100; ++guard) {
            Json page = get("/api/v1/problems?" + query + "&limit=" + std::to_string(limit) +
                            (cursor.empty() ? "" : "&cursor=" + cursor));
            if (prevs) prevs->push_back(page["prev"].is_null() ? "" : page["prev"].get<std::string>());
            for (auto& p : page["problems"]) all.push_back(p);
            if (page["next"].is_null()) break;
            cursor = page["next"];
        }
        return all;
    }
};

TEST_F(ApiRead, EveryOrderPagesThroughTheWholeLogInKeyOrderAndBack) {
    std::vector<Json> byNumber = walk("order=number", 7);
    ASSERT_EQ(byNumber.size(), 45u);
    EXPECT_TRUE(std::is_sorted(byNumber.begin(), byNumber.end(),
                               [](const Json& a, const Json& b) { return a["number"] < b["number"]; }));
    // Each order: the same problems, in that key's order.
    struct Order {
        const char* name;
        const char* field;
    } orders[] = {{"status", "status"}, {"priority", "priority"}, {"dept", "dept"}, {"opendate", "openDate"},
                  {"assignto", "assignTo"}, {"reqdcomp", "reqdCompDate"}};
    for (const Order& o : orders) {
        std::vector<Json> all = walk(std::string("order=") + o.name, 10);
        ASSERT_EQ(all.size(), 45u) << o.name;
        std::set<int> numbers;
        for (auto& p : all) numbers.insert(p["number"].get<int>());
        EXPECT_EQ(numbers.size(), 45u) << o.name;
        for (std::size_t i = 1; i < all.size(); ++i) {
            const Json &a = all[i - 1][o.field], &b = all[i][o.field];
            if (a.is_string() && b.is_string()) {
                EXPECT_LE(upperCased(a.get<std::string>()), upperCased(b.get<std::string>())) << o.name;
            } else if (!a.is_null() && !b.is_null()) {
                EXPECT_LE(a, b) << o.name;
            }
        }
    }
    // Back from the last page by the prev cursors: the same pages.
    std::vector<std::string> prevs;
    walk("order=dept", 10, &prevs);
    std::string cursor = prevs.back();
    std::vector<Json> backwards;
    while (!cursor.empty()) {
        Json page = get("/api/v1/problems?order=dept&limit=10&cursor=" + cursor);
        backwards.insert(backwards.begin(), page["problems"].begin(), page["problems"].end());
        cursor = page["prev"].is_null() ? "" : page["prev"].get<std::string>();
    }
    std::vector<Json> forwards = walk("order=dept", 10);
    forwards.resize(backwards.size());
    EXPECT_EQ(backwards, forwards);
}

TEST_F(ApiRead, LocatorAndFiltersCombine) {
    std::vector<Json> all = walk("order=number", 100);
    int third = all[3]["number"];
    Json page = get("/api/v1/problems?from=" + std::to_string(third) + "&limit=2");
    EXPECT_EQ(page["problems"][0]["number"], third);
    EXPECT_FALSE(page["prev"].is_null());
    // Located beyond the last problem: nothing here, and the page before is
    // the last page, as the terminal's locator shows it.
    for (auto [order, from] : std::vector<std::pair<std::string, std::string>>{
             {"order=number", "9999999"}, {"order=dept", "ZZZ"}, {"order=dept&status=O", "ZZZ"}}) {
        page = get("/api/v1/problems?limit=4&" + order + "&from=" + from);
        EXPECT_TRUE(page["problems"].empty()) << order;
        ASSERT_TRUE(page["prev"].is_string()) << order;
        Json last = get("/api/v1/problems?limit=4&" + order + "&cursor=" + page["prev"].get<std::string>());
        ASSERT_EQ(last["problems"].size(), 4u) << order;
        EXPECT_EQ(last["problems"][3], walk(order, 100).back()) << order;
    }
    // The locator of a date order takes the terminal's picture too.
    std::string open = all[10]["openDate"];
    std::string typed = open.substr(5, 2) + "/" + open.substr(8, 2) + "/" + open.substr(2, 2);
    page = get("/api/v1/problems?order=opendate&limit=1&from=" + typed);
    EXPECT_EQ(page["problems"][0]["openDate"], open);

    std::string dept = all[0]["dept"];
    int priority = all[0]["priority"];
    for (const char* order : {"number", "dept", "priority", "status"}) {
        std::string q = std::string("order=") + order + "&status=o&dept=" + urlEncode(upperCased(dept)) +
                        "&priority=" + std::to_string(priority);
        std::vector<Json> got = walk(q, 2);
        std::size_t expected = std::count_if(all.begin(), all.end(), [&](const Json& p) {
            return p["status"] == "O" && p["dept"] == dept && p["priority"] == priority;
        });
        EXPECT_EQ(got.size(), expected) << q;
        for (auto& p : got) EXPECT_TRUE(p["status"] == "O" && p["dept"] == dept && p["priority"] == priority);
    }
}

TEST_F(ApiRead, OneProblemWithItsVersionAndErrorsNameTheField) {
    Json first = get("/api/v1/problems?limit=1")["problems"][0];
    int n = first["number"];
    auto r = client().Get("/api/v1/problems/" + std::to_string(n));
    ASSERT_TRUE(r);
    Json p = Json::parse(r->body);
    EXPECT_EQ(p, first);
    EXPECT_EQ(r->get_header_value("ETag"), "\"" + p["version"].get<std::string>() + "\"");
    EXPECT_EQ(p["text"].size(), 16u);
    EXPECT_EQ(std::string(p.begin().key()), "number");
    get("/api/v1/problems/99", 404);
    struct Bad {
        const char* query;
        const char* field;
    } bad[] = {{"order=size", "order"}, {"limit=0", "limit"}, {"limit=1001", "limit"},
               {"order=opendate&from=31/12/26", "from"}, {"cursor=zz", "cursor"},
               {"priority=x", "priority"}, {"dept=%E2%82%AC", "dept"}};
    for (const Bad& b : bad) EXPECT_EQ(get(std::string("/api/v1/problems?") + b.query, 400)["field"], b.field) << b.query;
}

// The list's bytes: each row exactly the problem's own answer, and the whole
// exactly what the JSON library writes for its values, keys in their order.
TEST_F(ApiRead, AListIsItsProblemsAnswersInOne) {
    int third = get("/api/v1/problems?limit=3")["problems"][2]["number"];
    auto list = client().Get("/api/v1/problems?order=number&limit=3&from=" + std::to_string(third));
    ASSERT_TRUE(list);
    Json page = Json::parse(list->body);
    std::string rows;
    for (const Json& p : page["problems"]) {
        auto one = client().Get("/api/v1/problems/" + std::to_string(p["number"].get<int>()));
        ASSERT_TRUE(one);
        rows += (rows.empty() ? "" : ",") + one->body;
    }
    ASSERT_TRUE(page["next"].is_string() && page["prev"].is_string()) << list->body;
    EXPECT_EQ(list->body, "{\"problems\":[" + rows + "],\"next\":\"" + page["next"].get<std::string>() +
                              "\",\"prev\":\"" + page["prev"].get<std::string>() + "\"}");
    EXPECT_EQ(page.dump(), list->body);
    auto last = client().Get("/api/v1/problems?order=number&from=9999999");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->body.substr(0, 27), "{\"problems\":[],\"next\":null,") << last->body;
}

TEST_F(ApiRead, CodeTablesAndPrintouts) {
    Json pri = get("/api/v1/priorities")["priorities"];
    ASSERT_EQ(pri.size(), 10u);
    EXPECT_EQ(pri[0]["priority"], 1);
    Json one = get("/api/v1/priorities/" + std::to_string(pri[0]["id"].get<int>()));
    EXPECT_EQ(one, pri[0]);
    EXPECT_FALSE(get("/api/v1/departments")["departments"].empty());
    EXPECT_FALSE(get("/api/v1/assignees")["assignees"].empty());
    get("/api/v1/assignees/9999", 404);

    auto prn = client().Get("/api/v1/listings/RPT_NUM.prn");
    ASSERT_TRUE(prn);
    EXPECT_EQ(prn->status, 200);
    EXPECT_NE(prn->body.find("Ostrane Report"), std::string::npos);
    std::string expected = dir + "/expected.prn";
    ASSERT_EQ(std::system((std::string(QVTOOL_PATH) + " print " + dir + " RPT_NUM --out " + expected).c_str()), 0);
    std::ifstream in(expected, std::ios::binary);
    std::string tool((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(prn->body, tool) << "the same bytes as qvtool print";

    int n = get("/api/v1/problems?limit=1")["problems"][0]["number"];
    auto memo = client().Get("/api/v1/problems/" + std::to_string(n) + "/memo.prn");
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->status, 200);
    auto pdf = client().Get("/api/v1/problems/" + std::to_string(n) + "/memo.pdf");
    ASSERT_TRUE(pdf);
    if (pdf->status == 200) {
        EXPECT_EQ(pdf->body.substr(0, 5), "%PDF-");
    }
    get("/api/v1/listings/RPT_NONE.prn", 404);
    get("/api/v1/problems/99/memo.prn", 404);
}

TEST_F(ApiRead, DamageAnswers503AndTheServerGoesOn) {
    // Nothing read beyond the first problems, so nothing of the last one is
    // kept in memory: the demo numbers its 45 problems one by one.
    std::vector<Json> all = get("/api/v1/problems?limit=1")["problems"].get<std::vector<Json>>();
    int n = all[0]["number"].get<int>() + 44;
    std::filesystem::path mem = dir + "/QVLOG.DAT";
    // Cut short within its first page: the last problems' slots are gone.
    std::filesystem::resize_file(mem, 4096);
    for (int i = 0; i < 3; ++i) {  // each worker's station meets it alike
        Json err = get("/api/v1/problems/" + std::to_string(n), 503);
        EXPECT_NE(err["error"].get<std::string>().find("QVLOG.DAT"), std::string::npos) << err;
    }
    EXPECT_EQ(get("/api/v1/problems/" + std::to_string(all[0]["number"].get<int>()))["number"], all[0]["number"]);
    EXPECT_EQ(get("/api/v1/priorities")["priorities"].size(), 10u);
    std::string text = accessLogWith(" local GET /api/v1/problems/" + std::to_string(n) + " 503 ");
    EXPECT_NE(text.find(" local GET /api/v1/problems/" + std::to_string(n) + " 503 "), std::string::npos) << text;
}

// A connection a browser keeps open between requests, on one socket.
class KeptConnection {
public:
    explicit KeptConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval limit{30, 0};  // bounds a test that would otherwise wait
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~KeptConnection() { ::close(fd_); }
    // GET path on this connection: the answer's status, 0 when the server
    // closed the connection (or did not answer within the limit).
    int get(const std::string& path) {
        if (!connected_) return 0;
        const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return 0;
        std::string got;
        std::size_t end;
        while ((end = got.find("\r\n\r\n")) == std::string::npos)
            if (!more(got)) return 0;
        std::size_t length = 0;
        if (auto at = got.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(got.substr(at + 16));
        while (got.size() < end + 4 + length)
            if (!more(got)) return 0;
        return std::stoi(got.substr(9, 3));
    }

private:
    bool more(std::string& got) {
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, std::size_t(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

// Browsers keep their connections open between requests (several each):
// connections left idle must not keep the workers from other browsers'
// requests. Each connection here is answered at once and stays open for
// its next request.
TEST_F(ApiRead, IdleConnectionsDoNotKeepOtherRequestsWaiting) {
    std::vector<std::unique_ptr<KeptConnection>> kept;
    for (int i = 0; i < 12; ++i) {  // the fixture's server has 2 workers
        kept.push_back(std::make_unique<KeptConnection>(server->port()));
        ASSERT_EQ(kept.back()->get("/api/v1/priorities"), 200) << "connection " << i;
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i]->get("/api/v1/departments"), 200) << "connection " << i << " was closed meanwhile";
}

TEST(WebStart, BeyondLoopbackNeedsAUsersFile) {
    FixedClock clock(dayNumber({2026, 12, 13}), 1);
    Options o;
    o.folder = "/nonexistent";
    o.host = "0.0.0.0";
    WebServer s(o, clock);
    std::string why;
    EXPECT_FALSE(s.start(why));
    EXPECT_NE(why.find("--users"), std::string::npos) << why;
}

}  // namespace
}  // namespace qv::web::test
