// qvweb: one more station on the data folder, serving the problem log to
// browsers (pages) and API clients (JSON under /api/v1) over HTTP(S).
//
//   Options o;  parseOptions(args, o, why);
//   WebServer server(o, clock);  server.start(why);  server.run();
//
// The network core is event-driven (Boost.Beast over Boost.Asio, one
// coroutine per connection on a few network threads): an open connection
// costs memory, never a thread. Requests are read under limits checked as
// the bytes arrive (the request line and headers together, the body by
// route) and deadlines for each phase (the headers, the body, an idle kept
// connection); the connections open at once are capped for each client
// address and in all. Every request that reaches a handler is answered by
// one of a few record workers, each with a station of its own
// (station_pool.h), so the network threads never wait on the files or on a
// hold. Long work (a whole-log listing) runs on a small pool of its own
// with its own stations, and its answer is sent while it is made; a client
// that goes away stops it. Each request leaves one line in the access log:
// time, user, method, path, status, milliseconds.
//
// What the operator should know goes to the error output (the journal under
// the service), one line each beginning "qvweb: ": the start (folder,
// address, users file) and the stop (main.cpp), every answer of 500 or more
// with its reason (a damaged file or a full disk among them), and every
// repair on the spot (a change another station left unfinished, a key file
// rebuilt at start, a damaged word index built afresh).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "web/auth.h"
#include "web/http_types.h"
#include "web/kept_forms.h"
#include "web/station_pool.h"

namespace qv::web {

struct Options {
    std::string folder;
    std::string host = "127.0.0.1";
    int port = 8080;           // 0: any free port (tests)
    std::string users;         // users file; empty: one local user, loopback only
    std::vector<std::string> names;  // --host: more names it answers to without users
    std::string cert, key;     // TLS
    int workers = 4;
    std::string accessLog;     // file; empty: standard error
    // Connections open at once: in all (0: as many as the process may open
    // files, less a reserve, at most 50,000) and from one client address.
    int maxConnections = 0;
    int maxPerClient = 256;
    // Deadlines: the request line and headers from their first byte, a
    // body, an idle kept connection waiting for its next request, and each
    // piece of an answer being sent.
    std::chrono::milliseconds headerTime{10'000}, bodyTime{30'000}, idleTime{60'000}, sendTime{30'000};
    // Threads that read and write the network.
    int networkThreads = 2;
    // Threads (each with a station) for long work, and the long requests
    // that may wait for one of them; past that, 503.
    int longWorkers = 2;
    int longQueue = 16;
    // The long workers' nice value: their listings give way to everything
    // else the station does whenever both want a core.
    int longNice = 10;
};

// The command line: DIR [--listen ADDR:PORT] [--host NAME]... [--users FILE]
// [--cert F --key F] [--workers N] [--access-log FILE] [--max-connections N]
// [--max-per-client N]. False with the reason for bad usage.
bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& why);
extern const char* const kUsage;

bool isLoopback(const std::string& host);

struct Caller {
    std::string user;
    Role role = Role::Requester;
    bool session = false;  // authenticated by the session cookie
    std::string csrf;      // the token its forms carry
    bool known() const { return !user.empty(); }
    bool staff() const { return role == Role::Staff; }
};

class WebServer;

// One request being served.
struct Call {
    const Request& req;
    Response& res;
    WebStation& st;
    Caller caller;
    WebServer& server;
    // The handler answered that a change may or may not be written (500):
    // that answer stands even where the files' failure is the station's fault.
    bool outcomeUnknown = false;

    std::string param(const std::string& name) const;
    // The value of the request's cookie of that name ("" when none).
    std::string cookie(const std::string& name) const;
    // The number in the path's group i (1: the first); -1 when it is not one.
    std::int64_t pathNumber(std::size_t i = 1) const;
    // Answers (JSON bodies: sendJson in json_parts.h).
    void error(int status, const std::string& text, const std::string& field = "");
    void page(int status, const std::string& html);
    void redirect(const std::string& to);
    // Why this request is answered with a status of 500 or more, for the
    // error output (error() notes its text itself).
    void failed(const std::string& reason);
    void bytes(const std::string& body, const char* type, const std::string& filename = "");
};

struct CodeTable;
// The code table named by the path's first group, for routes whose pattern
// admits only the tables' names.
const CodeTable& routedTable(const Call& c);

enum class Need { Nobody, Viewer, Staff };

struct Route {
    const char* method;   // GET POST PUT PATCH DELETE (GET routes answer HEAD too)
    const char* pattern;  // regular expression of the path
    Need need;
    bool api;             // answers JSON; else pages
    void (*handler)(Call&);
    // Long work: served on the long-work pool, its answer streamed.
    bool longWork = false;
    // The largest body taken (0: 256 KiB for POST and PUT, 4 KiB else).
    std::size_t bodyLimit = 0;
};

class WebServer {
public:
    WebServer(Options options, const Clock& clock);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Loads the users, opens the stations, binds the address. False with the
    // reason: the server then does not run.
    bool start(std::string& why);
    // Serves until stop() (from any thread).
    void run();
    void stop();
    int port() const { return port_; }
    // Connections open now (tests).
    std::size_t openConnections() const;
    // Long requests running or waiting now (tests).
    int longWorkNow() const;

    const Options& options() const { return options_; }
    const Clock& clock() const { return clock_; }
    Authority& authority() { return authority_; }
    // Forms posted after their session ended (kept_forms.h).
    KeptForms& keptForms() { return kept_; }
    bool tls() const { return !options_.cert.empty(); }
    void add(std::span<const Route> routes);
    StationPool& stations() { return pool_; }
    StationPool& longStations() { return longPool_; }
    // One line on the error output, "qvweb: " and the text.
    void report(const std::string& text);
    // Where those lines go: standard error unless a test says otherwise.
    void setErrorOutput(std::ostream& out) { errors_ = &out; }
    // The text of why the request this thread serves failed.
    void noteFailure(const std::string& reason);

    // What the access log and the error output learn of one request.
    struct Note {
        std::chrono::steady_clock::time_point start;
        std::string user;
        std::string failure;  // why it answers 500 or more
    };
    // While it lives, noteFailure() on this thread notes into `note`.
    class NoteScope {
    public:
        explicit NoteScope(Note& note);
        ~NoteScope();
        NoteScope(const NoteScope&) = delete;
        NoteScope& operator=(const NoteScope&) = delete;

    private:
        Note* before_;
    };
    // Answers a request for the route on a station (a record or long worker
    // calls it); the caller's name goes to `note`.
    void serve(const Route& r, const Request& req, Response& res, WebStation& st, Note& note);
    // The answer to a request no handler takes (404, 400, 411, 413, ...).
    static void plainAnswer(Response& res, int status, const std::string& text, bool api);
    // The headers every answer carries.
    static void commonHeaders(Response& res);
    void logLine(const Request& req, const Response& res, const Note& note);

private:
    bool authenticate(const Route& r, const Request& req, Response& res, Caller& c);

    Options options_;
    const Clock& clock_;
    Authority authority_;
    StationPool pool_;
    StationPool longPool_;
    KeptForms kept_;
    std::vector<const Route*> routes_;
    int port_ = 0;

    struct Core;
    std::unique_ptr<Core> core_;
    std::mutex logMutex_;
    std::unique_ptr<std::ostream> logFile_;
    std::ostream* log_ = nullptr;
    std::ostream* errors_;
};

// The route tables (api.cpp, api_writes.cpp, pages.cpp).
std::span<const Route> apiRoutes();
std::span<const Route> apiWriteRoutes();
std::span<const Route> pageRoutes();

}  // namespace qv::web
