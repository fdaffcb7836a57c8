// The web station's network core under connections that do not behave as a
// browser's usually do: headers sent a byte at a time, kept connections left
// idle, a request line with no end, more connections than the caps, and
// clients of a whole-log listing that stop reading or go away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "web_fixture.h"

namespace qv::web::test {
namespace {

// A connection handled byte by byte, from a loopback address of the test's
// choice (each 127.x.y.z is a client of its own to the server).
class Raw {
public:
    explicit Raw(int port, const char* from = "127.0.0.1", int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Raw() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Whether the server has sent anything or closed (without waiting).
    bool heardFrom() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // What arrives within `ms` milliseconds, up to `want` bytes; stops early
    // once the server closes.
    std::string read(std::size_t want, int ms = 10'000) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[16384];
            ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, want - got.size()), 0);
            if (n <= 0) break;
            got.append(buf, std::size_t(n));
        }
        return got;
    }
    // A whole GET on this connection, kept open: the status (0: none).
    int get(const std::string& path) {
        if (!send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return 0;
        std::string got;
        std::size_t end;
        while ((end = got.find("\r\n\r\n")) == std::string::npos) {
            std::string more = read(1, 10'000);
            if (more.empty()) return 0;
            got += more;
        }
        std::size_t length = 0;
        if (auto at = got.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(got.substr(at + 16));
        if (got.size() < end + 4 + length) got += read(end + 4 + length - got.size());
        return got.size() >= end + 4 + length ? std::stoi(got.substr(9, 3)) : 0;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Polls `done` for up to `seconds`.
template <class F>
bool within(int seconds, F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// The highest resident size of this process since the last reset, in MiB.
long peakMiB(bool reset) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

class Core : public WebTest {};

// Many more connections than the server has workers, half of them sending
// their headers a byte at a time and half kept open idle after a request: a
// new client is answered while all of them are still open, the trickling
// ones still in their headers.
TEST_F(Core, TricklingAndIdleConnectionsDoNotDelayANewClient) {
    demo(30);
    startServer();
    constexpr int kEach = 80;
    std::vector<std::unique_ptr<Raw>> idle, slow;
    for (int i = 0; i < kEach; ++i) {
        idle.push_back(std::make_unique<Raw>(server->port()));
        ASSERT_EQ(idle.back()->get("/api/v1/priorities"), 200) << "kept connection " << i;
    }
    for (int i = 0; i < kEach; ++i) {
        slow.push_back(std::make_unique<Raw>(server->port()));
        ASSERT_TRUE(slow.back()->send("GET /api/v1/priorities HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // A byte to each every 100 ms, for at most 6 s (within the header
        // deadline).
        for (int round = 0; round < 60 && !stop; ++round) {
            for (auto& c : slow) c->send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(within(10, [&] { return server->openConnections() >= 2 * kEach; })) << server->openConnections();
    Client c("127.0.0.1", server->port());
    c.set_read_timeout(std::chrono::seconds(5));
    auto r = c.Get("/log/status");
    ASSERT_TRUE(r) << "a new client was not answered while the others were open";
    EXPECT_EQ(r->status, 200);
    for (int i = 0; i < kEach; ++i) EXPECT_FALSE(slow[i]->heardFrom()) << "a trickling connection was answered or closed";
    EXPECT_GE(server->openConnections(), std::size_t(2 * kEach));
    stop = true;
    trickle.join();
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(idle[i]->get("/api/v1/departments"), 200) << "kept connection " << i;
}

// A request line or headers with no end are refused once they pass their
// limit, without the server reading (or keeping) the rest.
TEST_F(Core, AnEndlessRequestLineOrHeaderIsRefusedAsItArrives) {
    demo(3);
    startServer();
    struct Case {
        std::string start, filler, status;
    } cases[] = {
        {"GET /", "a", "HTTP/1.1 414 URI Too Long"},
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: ", "b", "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& k : cases) {
        long before = peakMiB(true);
        Raw raw(server->port());
        ASSERT_TRUE(raw.send(k.start));
        // Up to 200 MB offered, 64 KiB at a time, until the server answers.
        const std::string chunk(64 * 1024, k.filler[0]);
        std::size_t offered = 0;
        while (offered < 200u * 1024 * 1024 && !raw.heardFrom()) {
            pollfd p{raw.fd(), POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::send(raw.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;
            if (n > 0) offered += std::size_t(n);
        }
        EXPECT_EQ(statusLine(raw.read(200)), k.status);
        EXPECT_LT(offered, 32u * 1024 * 1024) << "the server read on long past the limit";
        if (before >= 0) {
            EXPECT_LT(peakMiB(false) - before, 16) << "MiB more at the peak";
        }
    }
}

// Past the cap for one address a new connection is answered 503 at once;
// past the cap in all, the oldest idle connection makes room.
TEST_F(Core, ConnectionsPastTheCapsAreAnsweredOrMakeRoom) {
    demo(3);
    Options o;
    o.maxPerClient = 3;
    o.maxConnections = 4;
    startServer(o);
    std::vector<std::unique_ptr<Raw>> mine;
    for (int i = 0; i < 3; ++i) {
        mine.push_back(std::make_unique<Raw>(server->port(), "127.0.0.2"));
        ASSERT_EQ(mine.back()->get("/api/v1/priorities"), 200);
    }
    Raw fourth(server->port(), "127.0.0.2");
    std::string answer = fourth.read(4096, 10'000);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(answer.find("Retry-After: 5"), std::string::npos) << answer;
    // Four open in all: the next client closes the oldest idle one.
    Raw other(server->port(), "127.0.0.3");
    ASSERT_EQ(other.get("/api/v1/priorities"), 200);
    ASSERT_EQ(server->openConnections(), 4u);
    Raw another(server->port(), "127.0.0.4");
    ASSERT_EQ(another.get("/api/v1/priorities"), 200);
    EXPECT_EQ(mine[0]->get("/api/v1/priorities"), 0) << "the oldest idle connection is closed";
    EXPECT_EQ(another.get("/api/v1/departments"), 200);
}

class Listings : public WebTest {
protected:
    void SetUp() override {
        demo(5000);
        startServer();
    }
    // A whole-log listing asked for by a client that reads nothing more
    // than the answer's first bytes once they come.
    std::unique_ptr<Raw> stalled(const std::string& path, const char* from = "127.0.0.1") {
        auto r = std::make_unique<Raw>(server->port(), from, 4096);
        EXPECT_TRUE(r->send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        return r;
    }
};

// The nice values of this process's threads of that name.
std::vector<int> niceOfThreads(const std::string& name) {
    std::vector<int> nice;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the name in parentheses: state is the 3rd field,
        // nice the 19th.
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && rest >> field; ++i) {}
        nice.push_back(std::stoi(field));
    }
    return nice;
}

// Whole-log PDFs are made on their own workers, at a lower priority than
// the record workers: while four are being made (two of them waiting for a
// worker), list pages and problem pages are answered, and a listing read
// whole is a whole PDF.
TEST_F(Listings, ListPagesAreAnsweredWhileWholeLogPdfsAreMade) {
    std::vector<std::unique_ptr<Raw>> pdfs;
    for (int i = 0; i < 4; ++i) pdfs.push_back(stalled("/api/v1/listings/RPT_NUM.pdf"));
    ASSERT_TRUE(within(20, [&] { return server->longWorkNow() == 4; })) << server->longWorkNow();
    // Two are being made, their answers begun; two wait for a worker.
    EXPECT_TRUE(within(20, [&] {
        int begun = 0;
        for (auto& p : pdfs) begun += p->heardFrom();
        return begun == 2;
    }));
    const int base = getpriority(PRIO_PROCESS, id_t(gettid()));
    EXPECT_EQ(niceOfThreads("qvweb long"), std::vector<int>(2, std::min(19, base + 10)));
    EXPECT_EQ(niceOfThreads("qvweb records"), std::vector<int>(2, base));
    for (const char* page : {"/log/status", "/problems/1100", "/api/v1/problems?limit=50"}) {
        auto r = client().Get(page);
        ASSERT_TRUE(r) << page;
        EXPECT_EQ(r->status, 200) << page;
    }
    EXPECT_EQ(server->longWorkNow(), 4) << "the PDFs were still being made meanwhile";
    pdfs.clear();
    auto whole = client().Get("/api/v1/listings/RPT_ASSIGN.pdf");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body.substr(0, 5), "%PDF-");
    EXPECT_EQ(whole->body.substr(whole->body.size() - 6), "%%EOF\n");
}

// A client that goes away stops its listing, whether it is being made (and
// waiting for the client to read) or still waiting for a worker; the
// workers then serve the next.
TEST_F(Listings, AClientThatGoesAwayStopsItsListing) {
    auto first = stalled("/api/v1/listings/RPT_NUM.prn");
    ASSERT_TRUE(within(20, [&] { return first->heardFrom(); }));
    EXPECT_EQ(statusLine(first->read(12)), "HTTP/1.1 200");
    auto second = stalled("/api/v1/listings/RPT_DEPT.pdf");
    ASSERT_TRUE(within(20, [&] { return second->heardFrom(); }));
    auto queued = stalled("/api/v1/listings/RPT_PRI.pdf");
    ASSERT_TRUE(within(20, [&] { return server->longWorkNow() == 3; })) << server->longWorkNow();
    queued->close();
    first->close();
    second->close();
    EXPECT_TRUE(within(20, [&] { return server->longWorkNow() == 0; }))
        << server->longWorkNow() << " listings still made for nobody";
    auto again = client().Get("/api/v1/listings/RPT_NUM.prn");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_GT(again->body.size(), 1'000'000u);
}

}  // namespace
}  // namespace qv::web::test
