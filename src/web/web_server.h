// qvweb: one more station on the data folder, serving the problem log to
// browsers (pages) and API clients (JSON under /api/v1) over HTTP(S).
//
//   Options o;  parseOptions(args, o, why);
//   WebServer server(o, clock);  server.start(why);  server.run();
//
// Every request is answered by one of a few workers, each with a station of
// its own (station_pool.h), and leaves one line in the access log: time,
// user, method, path, status, milliseconds.
//
// What the operator should know goes to the error output (the journal under
// the service), one line each beginning "qvweb: ": the start (folder,
// address, users file) and the stop (main.cpp), every answer of 500 or more
// with its reason (a damaged file or a full disk among them), and every
// repair on the spot (a change another station left unfinished, a key file
// rebuilt at start, a damaged word index built afresh).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "web/auth.h"
#include "web/http_types.h"
#include "web/kept_forms.h"
#include "web/station_pool.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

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
};

// The command line: DIR [--listen ADDR:PORT] [--host NAME]... [--users FILE]
// [--cert F --key F] [--workers N] [--access-log FILE]. False with the reason for bad usage.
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
    const char* method;   // GET POST PUT PATCH DELETE
    const char* pattern;  // regular expression of the path
    Need need;
    bool api;             // answers JSON; else pages
    void (*handler)(Call&);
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
    // Serves until stop().
    void run();
    void stop();
    int port() const { return port_; }

    const Options& options() const { return options_; }
    const Clock& clock() const { return clock_; }
    Authority& authority() { return authority_; }
    // Forms posted after their session ended (kept_forms.h).
    KeptForms& keptForms() { return kept_; }
    bool tls() const { return !options_.cert.empty(); }
    void add(std::span<const Route> routes);
    StationPool& stations() { return pool_; }
    // One line on the error output, "qvweb: " and the text.
    void report(const std::string& text);
    // Where those lines go: standard error unless a test says otherwise.
    void setErrorOutput(std::ostream& out) { errors_ = &out; }
    // The text of why the request this thread serves failed.
    void noteFailure(const std::string& reason);

private:
    void serve(const Route& r, const Request& req, Response& res);
    bool authenticate(const Route& r, const Request& req, Response& res, Caller& c);
    void logLine(const httplib::Request& req, const httplib::Response& res);

    Options options_;
    const Clock& clock_;
    Authority authority_;
    KeptForms kept_;
    StationPool pool_;
    std::unique_ptr<httplib::Server> http_;
    int port_ = 0;

    struct Note {
        std::chrono::steady_clock::time_point start;
        std::string user;
        std::string failure;  // why it answers 500 or more
    };
    std::mutex notesMutex_;
    std::unordered_map<std::thread::id, Note> notes_;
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
