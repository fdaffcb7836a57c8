// The web station's network core: Boost.Beast over Boost.Asio, one
// coroutine per connection on a few network threads (web_server.h tells the
// whole). What a connection holds while it waits is its socket, a small
// coroutine frame and a read buffer shrunk to 512 bytes between requests;
// no thread.
//
// A request goes through these steps on its connection's strand:
//   - idle: the connection waits for the first byte of a request (the idle
//     deadline; the header deadline for a new connection);
//   - headers: the request line and headers are read under the header
//     deadline and a limit on their size, checked as bytes arrive (414 or
//     431 past it, without reading further);
//   - route: the path is matched to a route, whose body limit is then known;
//     a stated length past it is refused (413) before a byte of the body is
//     read, a body in chunks too (411);
//   - body: read under the body deadline and the route's limit;
//   - work: the request goes to a record worker (its station leased there)
//     or, for long work, to the long-work pool; the coroutine waits without
//     holding its thread. A new connection's first request is taken ahead
//     of kept connections' next ones, and the long workers run at a lower
//     priority (workers.h);
//   - answer: written under the send deadline (each piece of a streamed one
//     too).
// A long answer's maker runs on its long worker and hands its pieces to the
// connection through a bounded queue (Flow): the maker waits while the client
// is behind, and stops once the client has gone, which the connection sees
// as a failed write or, while nothing is being written, as the socket
// closing under a watch.
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <list>
#include <regex>
#include <thread>
#include <unordered_map>

#include "web/http_parse.h"
#include "web/sessions.h"
#include "web/web_server.h"
#include "web/web_text.h"
#include "web/workers.h"

namespace qv::web {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using net::use_awaitable;

namespace {

// A connection's read buffer at most (the body is kept apart, by route).
constexpr std::size_t kBufferLimit = 32 * 1024;
// A streamed answer goes out in pieces of about this size, and its maker
// runs at most this far ahead of the client.
constexpr std::size_t kStreamPiece = 64 * 1024;
constexpr std::size_t kStreamAhead = 4 * kStreamPiece;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The largest listen backlog the system takes.
int listenBacklog() {
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int n = 0;
    if (in >> n && n > 0) return n;
    return SOMAXCONN;
}

// Raises the open-file limit to what the system allows this process; the
// connections it may hold then.
int connectionRoom(int reserve) {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 1000;
    if (r.rlim_cur < r.rlim_max) {
        rlimit want = r;
        want.rlim_cur = std::min<rlim_t>(r.rlim_max, 1 << 20);
        if (setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
    }
    long room = long(std::min<rlim_t>(r.rlim_cur, 1 << 20)) - reserve;
    return int(std::clamp<long>(room, 16, 50'000));
}

}  // namespace

// One request and its answer, shared by the connection and its worker.
struct Exchange {
    const Route* route = nullptr;
    Request req;
    Response res;
    WebServer::Note note;
    bool streamed = false;  // the answer's body is made while it is sent
};

// A streamed answer between its maker (a long worker) and its connection.
struct Flow : std::enable_shared_from_this<Flow> {
    explicit Flow(net::any_io_executor ex) : wake(ex, net::steady_timer::time_point::max()) {}
    std::mutex m;
    std::condition_variable space;
    std::deque<std::string> pieces;
    std::size_t queued = 0;
    bool ready = false;  // the answer's status and headers are set
    bool ended = false, ok = false;
    std::atomic<bool> gone{false};  // the client went away
    net::steady_timer wake;         // cancelled to wake the connection (on its strand)
    bool watching = false;          // the socket is watched for the client's going (strand)

    void poke() {
        net::post(wake.get_executor(), [self = shared_from_this()] { self->wake.cancel(); });
    }
    // The connection's side (on its strand).
    bool isReady() {
        std::lock_guard lock(m);
        return ready;
    }
    // Waits for a poke.
    net::awaitable<void> sleep() {
        wake.expires_at(net::steady_timer::time_point::max());
        boost::system::error_code ec;
        co_await wake.async_wait(net::redirect_error(use_awaitable, ec));
    }
    struct Taken {
        std::vector<std::string> pieces;
        bool ended = false, ok = false;
    };
    Taken take() {
        Taken t;
        std::lock_guard lock(m);
        t.pieces.assign(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
        pieces.clear();
        t.ended = ended;
        t.ok = ok;
        return t;
    }
    void sent(std::size_t n) {
        std::lock_guard lock(m);
        queued -= n;
        space.notify_all();
    }
    bool drained() {
        std::lock_guard lock(m);
        return pieces.empty();
    }
    void leave() {
        gone = true;
        std::lock_guard lock(m);
        space.notify_all();
    }
};

// A connection, as the core counts and closes it.
struct Conn {
    std::string client;
    net::any_io_executor ex;
    tcp::socket* socket = nullptr;  // touched on ex only
    bool inIdleWait = false;        // on ex only
    bool idle = false, evicted = false;
    std::list<std::shared_ptr<Conn>>::iterator idlePos;
};

struct WebServer::Core {
    Core(WebServer& s, int maxConnections)
        : server(s),
          o(s.options_),
          maxConnections(maxConnections),
          records(o.workers, "qvweb records", 0),
          longThreads(o.longWorkers, "qvweb long", o.longNice) {}

    WebServer& server;
    const Options& o;

    // Connections (the registry outlives the coroutines, which release
    // their place as they end).
    std::mutex regMutex;
    std::size_t open = 0;
    std::unordered_map<std::string, int> perClient;
    std::list<std::shared_ptr<Conn>> idleList;  // oldest first
    const int maxConnections;

    std::optional<net::ssl::context> tls;
    std::vector<std::pair<const Route*, std::regex>> routes;
    std::atomic<bool> stopping{false};
    std::atomic<int> longNow{0};

    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    Workers records;
    Workers longThreads;

    enum class Admit { Yes, ClientFull, Full };
    Admit admit(const std::shared_ptr<Conn>& c) {
        std::shared_ptr<Conn> oldest;
        {
            std::lock_guard lock(regMutex);
            if (perClient[c->client] >= o.maxPerClient) return Admit::ClientFull;
            if (open >= std::size_t(maxConnections)) {
                if (idleList.empty()) return Admit::Full;
                // The oldest idle kept connection makes room.
                oldest = idleList.front();
                idleList.pop_front();
                oldest->idle = false;
                oldest->evicted = true;
            }
            ++open;
            ++perClient[c->client];
        }
        if (oldest)
            net::post(oldest->ex, [oldest] {
                if (oldest->socket && oldest->inIdleWait) {
                    boost::system::error_code ec;
                    oldest->socket->cancel(ec);
                }
            });
        return Admit::Yes;
    }
    void release(const std::shared_ptr<Conn>& c) {
        std::lock_guard lock(regMutex);
        if (c->idle) idleList.erase(c->idlePos);
        c->idle = false;
        --open;
        if (--perClient[c->client] <= 0) perClient.erase(c->client);
    }
    // Marks the connection idle or busy; false when it was closed to make
    // room meanwhile.
    bool setIdle(const std::shared_ptr<Conn>& c, bool idle) {
        std::lock_guard lock(regMutex);
        if (c->evicted) return false;
        if (idle && !c->idle) c->idlePos = idleList.insert(idleList.end(), c);
        if (!idle && c->idle) idleList.erase(c->idlePos);
        c->idle = idle;
        return true;
    }

    const Route* findRoute(const std::string& method, const std::string& path, std::vector<std::string>& groups) {
        const std::string& m = method == "HEAD" ? std::string("GET") : method;
        std::smatch match;
        for (auto& [r, re] : routes) {
            if (m != r->method) continue;
            if (std::regex_match(path, match, re)) {
                for (const auto& g : match) groups.push_back(g.str());
                return r;
            }
        }
        return nullptr;
    }

    // Accepts connections: each wake-up takes what the listen queue holds
    // (up to kAcceptBatch), so that a burst of new connections (a crowd
    // coming back at once after a deadline) is taken in few turns of the
    // network threads rather than one turn each, with every other
    // connection's work queued between.
    static constexpr int kAcceptBatch = 64;
    net::awaitable<void> acceptLoop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(net::make_strand(ioc), net::redirect_error(use_awaitable, ec));
            if (stopping) co_return;
            if (ec) {
                // Out of files, most likely: wait a moment rather than spin.
                net::steady_timer pause(ioc, std::chrono::milliseconds(50));
                co_await pause.async_wait(net::redirect_error(use_awaitable, ec));
                continue;
            }
            begin(std::move(socket));
            for (int more = 1; more < kAcceptBatch; ++more) {
                tcp::socket next(net::make_strand(ioc));
                acceptor.accept(next, ec);  // the acceptor does not block: would_block once it is empty
                if (ec) break;
                begin(std::move(next));
            }
        }
    }
    void begin(tcp::socket socket) {
        boost::system::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        auto ex = socket.get_executor();
        net::co_spawn(ex, connection(std::move(socket)), net::detached);
    }

    net::awaitable<void> connection(tcp::socket socket) {
        auto conn = std::make_shared<Conn>();
        boost::system::error_code ec;
        auto peer = socket.remote_endpoint(ec);
        if (ec) co_return;
        conn->client = peer.address().to_string();
        conn->ex = socket.get_executor();
        Admit admitted = admit(conn);
        struct Release {
            Core* core;
            std::shared_ptr<Conn> conn;
            ~Release() {
                if (core) core->release(conn);
            }
        } releaser{admitted == Admit::Yes ? this : nullptr, conn};
        beast::tcp_stream stream(std::move(socket));
        if (!tls) {
            conn->socket = &stream.socket();
            if (admitted == Admit::Yes)
                co_await session(stream, conn);
            else
                co_await refuse(stream, admitted);
            conn->socket = nullptr;
            co_return;
        }
        beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
        conn->socket = &beast::get_lowest_layer(secure).socket();
        beast::get_lowest_layer(secure).expires_after(o.headerTime);
        boost::system::error_code hs;
        co_await secure.async_handshake(net::ssl::stream_base::server, net::redirect_error(use_awaitable, hs));
        if (!hs) {
            if (admitted == Admit::Yes)
                co_await session(secure, conn);
            else
                co_await refuse(secure, admitted);
        }
        conn->socket = nullptr;
    }

    // Past a cap: 503 at once, and the connection closed.
    template <class Stream>
    net::awaitable<void> refuse(Stream& stream, Admit why) {
        auto ex = std::make_shared<Exchange>();
        WebServer::plainAnswer(ex->res, 503,
                               why == Admit::ClientFull ? "too many connections from your address; try again shortly"
                                                        : "the server is full; try again shortly",
                               false);
        ex->res.setHeader("Retry-After", "5");
        bool sent = co_await send(stream, ex, 11, false, false);
        if (sent) co_await closeGently(stream);
    }

    // Ends the connection after an answer that the client may still be
    // sending a request towards: what it sends is read and dropped for a
    // moment, so that the answer is not lost to a reset.
    // (The coroutines here keep no reference or structured binding as a
    // local across a suspension: what they keep is held by value.)
    template <class Stream>
    net::awaitable<void> closeGently(Stream& stream) {
        boost::system::error_code ec;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ec);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(1));
        std::array<char, 4096> sink;
        for (std::size_t total = 0; total < 1024 * 1024;) {
            std::size_t n = co_await beast::get_lowest_layer(stream).async_read_some(
                net::buffer(sink), net::redirect_error(use_awaitable, ec));
            if (ec) break;
            total += n;
        }
        beast::get_lowest_layer(stream).socket().close(ec);
    }

    // What the request's header says, and what follows from it: 0, or the
    // status to refuse it with.
    struct Head {
        bool keepAlive = false, isHead = false, api = false;
        unsigned version = 11;
        std::size_t limit = kSmallBodyLimit;
        std::uint64_t length = 0;
        bool expectContinue = false;
        int refuse = 0;
        std::string why;
    };
    Head readHead(const http::request_parser<http::empty_body>& parser, Exchange& ex) {
        Head hd;
        const auto& h = parser.get();
        Request& req = ex.req;
        req.method = std::string(h.method_string());
        req.target = std::string(h.target());
        for (const auto& f : h) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        hd.keepAlive = h.keep_alive();
        hd.version = h.version();
        hd.isHead = h.method() == http::verb::head;
        hd.expectContinue = beast::iequals(h[http::field::expect], "100-continue");
        auto refuse = [&](int status, const char* why) {
            hd.refuse = status;
            hd.why = why;
            return hd;
        };
        if (req.target.size() > kTargetLimit) return refuse(414, "the request line is too long");
        if (!splitTarget(req.target, req.path, req.params)) {
            req.path = req.target.substr(0, req.target.find('?'));
            return refuse(400, "bad request");
        }
        hd.api = startsWith(req.path, "/api/");
        // A body sent in chunks states no length to check before it is read;
        // none is taken (no browser sends one).
        if (h.find(http::field::transfer_encoding) != h.end())
            return refuse(411, "the request must state its length (Content-Length)");
        ex.route = findRoute(req.method, req.path, req.groups);
        if (ex.route && ex.route->bodyLimit) hd.limit = ex.route->bodyLimit;
        else if (ex.route && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH"))
            hd.limit = kBodyLimit;
        hd.length = parser.content_length().value_or(0);
        if (hd.length > hd.limit) return refuse(413, "the request is too large");
        return hd;
    }

    // The request answered on a record worker; the connection's coroutine
    // waits without holding its thread and goes on on its own strand.
    template <class Token>
    auto onRecords(std::shared_ptr<Exchange> ex, Workers::Turn turn, Token&& token) {
        return net::async_initiate<Token, void()>(
            [this, turn](auto handler, std::shared_ptr<Exchange> ex) {
                auto ioWork = net::make_work_guard(ioc);
                auto h = std::make_shared<decltype(handler)>(std::move(handler));
                records.post(
                    [this, ex, h, ioWork]() mutable {
                        work(*ex, server.pool_);
                        auto to = net::get_associated_executor(*h, ioc.get_executor());
                        net::post(to, std::move(*h));
                        ioWork.reset();
                    },
                    turn);
            },
            token, std::move(ex));
    }

    template <class Stream>
    net::awaitable<void> session(Stream& stream, std::shared_ptr<Conn> conn) {
        beast::flat_buffer buf(kBufferLimit);
        boost::system::error_code ec;
        for (bool first = true;; first = false) {
            if (buf.size() == 0) {
                buf.shrink_to_fit();
                beast::get_lowest_layer(stream).expires_after(first ? o.headerTime : o.idleTime);
                if (!first && !setIdle(conn, true)) co_return;
                conn->inIdleWait = true;
                std::size_t n =
                    co_await stream.async_read_some(buf.prepare(512), net::redirect_error(use_awaitable, ec));
                conn->inIdleWait = false;
                if (!first && !setIdle(conn, false)) co_return;
                if (ec) co_return;
                buf.commit(n);
            }
            auto ex = std::make_shared<Exchange>();
            ex->note.start = std::chrono::steady_clock::now();
            beast::get_lowest_layer(stream).expires_after(o.headerTime);
            auto head = std::make_unique<http::request_parser<http::empty_body>>();
            head->header_limit(kHeaderLimit);
            co_await http::async_read_header(stream, buf, *head, net::redirect_error(use_awaitable, ec));
            if (ec) {
                if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
                    // The parser has the target once the request line ended.
                    bool lineEnded = !head->get().target().empty();
                    co_await fail(stream, ex, lineEnded ? 431 : 414,
                                  lineEnded ? "the request's headers are too large" : "the request line is too long");
                } else if (ec != http::error::end_of_stream && ec != net::error::eof && ec != beast::error::timeout &&
                           ec != net::error::operation_aborted && ec != net::error::connection_reset &&
                           ec.category() != net::error::get_ssl_category() &&
                           ec != net::ssl::error::stream_truncated) {
                    co_await fail(stream, ex, 400, "bad request");
                }
                co_return;
            }
            Head hd = readHead(*head, *ex);
            if (hd.refuse) {
                co_await fail(stream, ex, hd.refuse, hd.why, hd.api);
                co_return;
            }
            if (hd.length > 0) {
                if (hd.expectContinue) {
                    http::response<http::empty_body> go{http::status::continue_, hd.version};
                    beast::get_lowest_layer(stream).expires_after(o.sendTime);
                    co_await http::async_write(stream, go, net::redirect_error(use_awaitable, ec));
                    if (ec) co_return;
                }
                auto whole = std::make_unique<http::request_parser<http::string_body>>(std::move(*head));
                whole->body_limit(hd.limit);
                beast::get_lowest_layer(stream).expires_after(o.bodyTime);
                co_await http::async_read(stream, buf, *whole, net::redirect_error(use_awaitable, ec));
                if (ec == http::error::body_limit) {
                    co_await fail(stream, ex, 413, "the request is too large", hd.api);
                    co_return;
                }
                if (ec) co_return;
                ex->req.body = std::move(whole->get().body());
            }
            head.reset();
            if (startsWith(ex->req.header("Content-Type"), "application/x-www-form-urlencoded") &&
                !formParams(ex->req.body, ex->req.params)) {
                co_await fail(stream, ex, 400, "bad request", hd.api);
                co_return;
            }
            bool goOn = hd.keepAlive;
            if (!ex->route) {
                WebServer::plainAnswer(ex->res, 404, "not found", hd.api);
                goOn = co_await send(stream, ex, hd.version, hd.keepAlive, hd.isHead) && goOn;
            } else if (ex->route->longWork) {
                goOn = co_await longAnswer(stream, ex, hd.version, hd.keepAlive, hd.isHead);
            } else {
                co_await onRecords(ex, first ? Workers::Turn::First : Workers::Turn::Kept, use_awaitable);
                goOn = co_await send(stream, ex, hd.version, hd.keepAlive, hd.isHead) && goOn;
            }
            server.logLine(ex->req, ex->res, ex->note);
            if (!goOn || stopping) {
                beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
                co_return;
            }
        }
    }

    // Answers a request no handler takes, then closes the connection.
    template <class Stream>
    net::awaitable<void> fail(Stream& stream, std::shared_ptr<Exchange> ex, int status, std::string text,
                              bool api = false) {
        if (ex->req.method.empty()) ex->req.method = "-";
        if (ex->req.path.empty()) ex->req.path = "-";
        WebServer::plainAnswer(ex->res, status, text, api);
        ex->note.user = "-";
        bool sent = co_await send(stream, ex, 11, false, false);
        if (sent) co_await closeGently(stream);
        server.logLine(ex->req, ex->res, ex->note);
    }

    // On a record worker: the request answered with a leased station. A
    // body made while sent is made whole here (only long work streams).
    void work(Exchange& ex, StationPool& pool) {
        {
            StationPool::Lease st = pool.lease();
            server.serve(*ex.route, ex.req, ex.res, *st, ex.note);
        }
        // A maker leases the station it needs itself.
        if (ex.res.maker) {
            BodyMaker make = std::move(ex.res.maker);
            WebServer::NoteScope scope(ex.note);
            std::string all;
            bool ok = make([&](std::string_view piece) {
                all.append(piece);
                return true;
            });
            ex.res.body = ok ? std::move(all) : std::string();
            if (!ok) WebServer::plainAnswer(ex.res, 500, "the answer could not be made", ex.route->api);
        }
    }

    // An answer's status and headers (an ordinary function: a coroutine
    // would hold the loop's references across no suspension anyway).
    template <class Body>
    static void message(Response& res, unsigned version, bool keepAlive, http::response<Body>& m) {
        if (res.status == 0) res.status = 200;
        WebServer::commonHeaders(res);
        m.version(version);
        m.result(unsigned(res.status));
        for (const auto& h : res.headers) m.insert(h.first, h.second);
        m.keep_alive(keepAlive);
    }

    template <class Stream>
    net::awaitable<bool> send(Stream& stream, std::shared_ptr<Exchange> ex, unsigned version, bool keepAlive,
                              bool isHead) {
        auto m = std::make_unique<http::response<http::string_body>>();
        message(ex->res, version, keepAlive, *m);
        // The body stays with the answer for the log where it tells why a
        // request failed.
        m->body() = ex->res.status >= 500 ? ex->res.body : std::move(ex->res.body);
        m->prepare_payload();
        if (isHead) m->body().clear();
        beast::get_lowest_layer(stream).expires_after(o.sendTime);
        boost::system::error_code ec;
        co_await http::async_write(stream, *m, net::redirect_error(use_awaitable, ec));
        co_return !ec;
    }

    // Long work: queued on the long-work pool, its answer streamed as it is
    // made. False when the connection must close.
    template <class Stream>
    net::awaitable<bool> longAnswer(Stream& stream, std::shared_ptr<Exchange> ex, unsigned version, bool keepAlive,
                                    bool isHead) {
        boost::system::error_code ec;
        if (longNow.load() >= o.longWorkers + o.longQueue) {
            WebServer::plainAnswer(ex->res, 503, "too many long requests at once; try again shortly",
                                   ex->route->api);
            ex->res.setHeader("Retry-After", "10");
            bool sent = co_await send(stream, ex, version, keepAlive, isHead);
            co_return sent && keepAlive;
        }
        auto flow = std::make_shared<Flow>(co_await net::this_coro::executor);
        ++longNow;
        longThreads.post([this, ex, flow] { runLong(*ex, *flow); });
        watch(beast::get_lowest_layer(stream).socket(), flow);
        // However the answer ends, its maker stops with it.
        std::shared_ptr<void> leave(nullptr, [flow](void*) { flow->leave(); });
        // Until the answer is known.
        while (!flow->isReady() && !flow->gone) co_await flow->sleep();
        if (flow->gone || !ex->streamed) {
            co_await unwatchSocket(beast::get_lowest_layer(stream).socket(), flow);
            if (flow->gone) co_return false;
            bool sent = co_await send(stream, ex, version, keepAlive, isHead);
            co_return sent && keepAlive;
        }
        // A modest send buffer: the maker then waits for a slow reader
        // within a few hundred KiB, rather than filling the system's buffers.
        int sendBuffer = int(kStreamAhead / 4);
        ::setsockopt(beast::get_lowest_layer(stream).socket().native_handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer,
                     sizeof sendBuffer);
        auto m = std::make_unique<http::response<http::empty_body>>();
        message(ex->res, version, keepAlive, *m);
        m->chunked(true);
        auto sr = std::make_unique<http::response_serializer<http::empty_body>>(*m);
        beast::get_lowest_layer(stream).expires_after(o.sendTime);
        co_await http::async_write_header(stream, *sr, net::redirect_error(use_awaitable, ec));
        if (ec || isHead) {
            flow->leave();
            co_await unwatchSocket(beast::get_lowest_layer(stream).socket(), flow);
            co_return false;
        }
        bool whole = false;
        for (;;) {
            Flow::Taken taken = flow->take();
            whole = taken.ok;
            if (taken.pieces.empty() && !taken.ended && !flow->gone) {
                co_await flow->sleep();
                continue;
            }
            for (std::size_t i = 0; i < taken.pieces.size() && !flow->gone; ++i) {
                beast::get_lowest_layer(stream).expires_after(o.sendTime);
                co_await net::async_write(stream, http::make_chunk(net::buffer(taken.pieces[i])),
                                          net::redirect_error(use_awaitable, ec));
                flow->sent(taken.pieces[i].size());
                if (ec) flow->leave();
            }
            if (flow->gone) break;
            if (taken.ended && flow->drained()) break;
        }
        co_await unwatchSocket(beast::get_lowest_layer(stream).socket(), flow);
        if (flow->gone || !whole) {
            // Cut short: the client sees an answer without its end.
            if (!flow->gone) server.report("a long answer was cut short: " + ex->req.path + ": " + ex->note.failure);
            co_return false;
        }
        beast::get_lowest_layer(stream).expires_after(o.sendTime);
        co_await net::async_write(stream, http::make_chunk_last(), net::redirect_error(use_awaitable, ec));
        co_return !ec && keepAlive;
    }

    // Watches the socket for the client's going while an answer is made.
    static void watch(tcp::socket& s, const std::shared_ptr<Flow>& flow) {
        flow->watching = true;
        s.async_wait(tcp::socket::wait_read, [flow, &s](boost::system::error_code ec) {
            flow->watching = false;
            if (ec) return;
            char b;
            ssize_t n = ::recv(s.native_handle(), &b, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                flow->leave();
                flow->wake.cancel();
            }
        });
    }
    static net::awaitable<void> unwatchSocket(tcp::socket& s, std::shared_ptr<Flow> flow) {
        if (!flow->watching) co_return;
        boost::system::error_code ec;
        s.cancel(ec);
        auto strand = co_await net::this_coro::executor;
        while (flow->watching) co_await net::post(strand, use_awaitable);
    }

    // On a long worker.
    void runLong(Exchange& ex, Flow& flow) {
        struct Count {
            std::atomic<int>& n;
            ~Count() { --n; }
        } count{longNow};
        auto finish = [&](bool ok) {
            {
                std::lock_guard lock(flow.m);
                flow.ready = true;
                flow.ended = true;
                flow.ok = ok;
            }
            flow.poke();
        };
        if (flow.gone || stopping) return finish(false);
        {
            StationPool::Lease st = server.longPool_.lease();
            server.serve(*ex.route, ex.req, ex.res, *st, ex.note);
        }
        // The maker leases a long worker's station itself (the handler's is
        // given back first, so that two makers never wait for each other's).
        BodyMaker make = std::move(ex.res.maker);
        ex.streamed = bool(make);
        {
            std::lock_guard lock(flow.m);
            flow.ready = true;
        }
        flow.poke();
        if (!make) return finish(true);
        std::string pending;
        auto push = [&]() -> bool {
            std::unique_lock lock(flow.m);
            while (flow.queued >= kStreamAhead && !flow.gone && !stopping)
                flow.space.wait_for(lock, std::chrono::milliseconds(100));
            if (flow.gone || stopping) return false;
            flow.queued += pending.size();
            flow.pieces.push_back(std::move(pending));
            pending.clear();
            lock.unlock();
            flow.poke();
            return true;
        };
        bool ok = false;
        WebServer::NoteScope scope(ex.note);
        try {
            ok = make([&](std::string_view piece) {
                if (flow.gone || stopping) return false;
                pending.append(piece);
                return pending.size() < kStreamPiece || push();
            });
            if (ok && !pending.empty()) ok = push();
        } catch (const std::exception& x) {
            ex.note.failure = std::string("internal error: ") + x.what();
            ok = false;
        }
        if (!ok && ex.note.failure.empty()) ex.note.failure = flow.gone ? "the client went away" : "the answer failed";
        finish(ok && !flow.gone);
    }

    void stop() {
        stopping = true;
        net::post(ioc, [this] {
            boost::system::error_code ec;
            acceptor.close(ec);
        });
        ioc.stop();
    }
};

WebServer::WebServer(Options options, const Clock& clock)
    : options_(std::move(options)),
      clock_(clock),
      pool_(options_.folder, clock),
      longPool_(options_.folder, clock),
      errors_(&std::cerr) {
    // (Here, where the network core is known: a constructor that fails part
    // way must be able to end it.)
    pool_.setReporter([this](const std::string& text) { report(text); });
    longPool_.setReporter([this](const std::string& text) { report(text); });
}

WebServer::~WebServer() {
    stop();
    if (core_) {
        core_->records.join();
        core_->longThreads.join();
    }
    core_.reset();
}

std::size_t WebServer::openConnections() const {
    if (!core_) return 0;
    std::lock_guard lock(core_->regMutex);
    return core_->open;
}

int WebServer::longWorkNow() const { return core_ ? core_->longNow.load() : 0; }

bool WebServer::start(std::string& why) {
    if (!isLoopback(options_.host) && options_.users.empty()) {
        why = "listening on " + options_.host +
              " (beyond this machine) needs --users FILE: without it anybody who reaches the port could change the log";
        return false;
    }
    // The users file and the TLS key are their owner's alone: whoever else
    // could change them could let himself in.
    if (tls() && (!privateFile(options_.key, true, why) || !privateFile(options_.cert, false, why))) return false;
    authority_.setReporter([this](const std::string& text) { report(text); });
    if (!authority_.load(options_.users, options_.folder, why)) return false;
    // Forms kept past the end of a session: only where there are sessions.
    if (!options_.users.empty() && !kept_.open(options_.folder, why)) return false;
    authority_.limitChecks(options_.workers);
    if (!pool_.open(options_.workers, why)) return false;
    if (!longPool_.open(options_.longWorkers, why)) return false;
    if (!options_.accessLog.empty()) {
        logFile_ = std::make_unique<std::ofstream>(options_.accessLog, std::ios::app);
        if (!*logFile_) {
            why = options_.accessLog + ": cannot be written";
            return false;
        }
        log_ = logFile_.get();
    } else {
        log_ = &std::cerr;
    }
    // Each station holds its files open; what is left is for connections.
    const int reserve = 64 + 16 * (options_.workers + options_.longWorkers);
    int room = connectionRoom(reserve);
    int cap = options_.maxConnections > 0 ? std::min(options_.maxConnections, room) : room;
    core_ = std::make_unique<Core>(*this, cap);
    if (tls()) {
        core_->tls.emplace(net::ssl::context::tls_server);
        auto& ctx = *core_->tls;
        ctx.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1 |
                        net::ssl::context::single_dh_use);
        boost::system::error_code e1, e2;
        ctx.use_certificate_chain_file(options_.cert, e1);
        ctx.use_private_key_file(options_.key, net::ssl::context::pem, e2);
        if (e1 || e2) {
            why = "the certificate or key cannot be used (" + options_.cert + ", " + options_.key + ")";
            return false;
        }
    }
    add(apiWriteRoutes());
    add(apiRoutes());
    add(pageRoutes());
    for (const Route* r : routes_) core_->routes.emplace_back(r, std::regex(r->pattern));
    boost::system::error_code ec;
    tcp::resolver resolver(core_->ioc);
    auto found = resolver.resolve(options_.host, std::to_string(options_.port), tcp::resolver::passive, ec);
    if (!ec && found.empty()) ec = net::error::host_not_found;
    if (!ec) {
        tcp::endpoint at = found.begin()->endpoint();
        core_->acceptor.open(at.protocol(), ec);
        if (!ec) core_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) core_->acceptor.bind(at, ec);
        if (!ec) core_->acceptor.listen(listenBacklog(), ec);
        if (!ec) core_->acceptor.non_blocking(true, ec);
        if (!ec) port_ = core_->acceptor.local_endpoint(ec).port();
    }
    if (ec) {
        why = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) + " (" + ec.message() + ")";
        port_ = 0;
        return false;
    }
    net::co_spawn(core_->ioc, core_->acceptLoop(), net::detached);
    return true;
}

void WebServer::run() {
    if (!core_) return;
    std::vector<std::thread> more;
    for (int i = 1; i < options_.networkThreads; ++i)
        more.emplace_back([this] {
            pthread_setname_np(pthread_self(), "qvweb network");
            core_->ioc.run();
        });
    core_->ioc.run();
    for (auto& t : more) t.join();
}

void WebServer::stop() {
    if (core_) core_->stop();
}

}  // namespace qv::web
