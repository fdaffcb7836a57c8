/*
 * Parses the command line, authenticates each request, runs its handler on a leased station, and
 * writes the access log and error output. `serve()` is the per-request path: it installs a
 * NoteScope so failures noted on this thread land in the request's Note, then authenticates, calls
 * the route handler, and turns a file failure into a 503. Answers of 500 or more carry a reason,
 * which `logLine()` also reports on the error output. Both logs share `logMutex_` so their lines
 * never interleave.
 */
#include "web/web_server.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "web/code_tables.h"
#include "web/doors.h"
#include "web/json_parts.h"
#include "web/web_text.h"

namespace qv::web {

namespace {

// What kind of failure a station met, for the error output.
std::string faultKind(const data::Result& r) {
    // Quota exhaustion counts as a full disk, like ENOSPC; any other non-disk-error code is
    // treated as damage.
    if (r.osError == ENOSPC || r.osError == EDQUOT) return "disk full: ";
    if (r.code == data::kDiskError) return "disk error: ";
    return "damaged file: ";
}

}  // namespace

const char* const kUsage =
    "usage: qvweb DIR [--listen ADDR:PORT] [--host NAME]... [--users FILE]\n"
    "                 [--cert FILE --key FILE] [--workers N] [--access-log FILE]\n"
    "                 [--max-connections N] [--max-per-client N]\n"
    "       qvweb passwd FILE NAME [--role staff|requester]\n"
    "       qvweb passwd FILE --delete NAME\n"
    "\n"
    "Serves the problem log of the data folder DIR to web browsers and to API\n"
    "clients (JSON under /api/v1), as one more station on the folder.\n"
    "\n"
    "  --listen ADDR:PORT  address to listen on (default 127.0.0.1:8080); any\n"
    "                      address other than loopback needs --users\n"
    "  --host NAME         without --users, answer to this name too (besides\n"
    "                      localhost and the loopback addresses); repeatable\n"
    "  --users FILE        users and their roles (requester, staff) with password\n"
    "                      hashes, read again when it changes; without it one\n"
    "                      local user may do everything\n"
    "  --cert F --key F    serve HTTPS with this certificate and private key (PEM)\n"
    "  --workers N         requests served at once (default 4)\n"
    "  --access-log FILE   append the access log there (default: standard error)\n"
    "  --max-connections N connections open at once (default: as many as the\n"
    "                      system lets the process open, at most 50000); past\n"
    "                      it the oldest idle one is closed, or 503\n"
    "  --max-per-client N  connections open at once from one address (default\n"
    "                      256; behind a proxy, raise it: all come from there)\n"
    "  --help, --version   this text; the version\n"
    "\n"
    "  passwd FILE NAME    adds NAME to the users file, or gives it a new password\n"
    "                      or role; the password is read from standard input\n"
    "  passwd FILE --delete NAME\n"
    "                      removes NAME; its sessions end\n";

bool isLoopback(const std::string& host) {
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    // Only the exact string "localhost" is accepted among names; other hosts that resolve to
    // loopback are not.
    return host == "localhost";
}

bool parseOptions(const std::vector<std::string>& args, Options& o, std::string& why) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the following argument as this option's value by advancing `i`, so the value is
        // never reparsed as an option or folder.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                why = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--listen") {
            if (!value(v)) return false;
            // The last colon splits off the port, so an IPv6 form such as "[::1]:8080" gives host
            // "[::1]" and port 8080; port 0 is allowed.
            std::size_t colon = v.rfind(':');
            std::int64_t port;
            if (colon == std::string::npos || !readInt(v.substr(colon + 1), port) || port < 0 || port > 65535) {
                why = "--listen takes ADDR:PORT, not \"" + v + "\"";
                return false;
            }
            o.host = v.substr(0, colon);
            // Strips brackets only around a non-empty address: "[::1]" becomes "::1", while "[]"
            // stays as given.
            if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                o.host = o.host.substr(1, o.host.size() - 2);
            o.port = int(port);
        } else if (a == "--host") {
            if (!value(v)) return false;
            o.names.push_back(v);
        } else if (a == "--users") {
            if (!value(o.users)) return false;
        } else if (a == "--cert") {
            if (!value(o.cert)) return false;
        } else if (a == "--key") {
            if (!value(o.key)) return false;
        } else if (a == "--access-log") {
            if (!value(o.accessLog)) return false;
        } else if (a == "--max-connections" || a == "--max-per-client") {
            std::int64_t n;
            if (!value(v) || !readInt(v, n) || n < 1 || n > 1'000'000) {
                why = a + " takes a number from 1 to 1000000";
                return false;
            }
            (a == "--max-connections" ? o.maxConnections : o.maxPerClient) = int(n);
        } else if (a == "--workers") {
            std::int64_t n;
            if (!value(v) || !readInt(v, n) || n < 1 || n > 64) {
                why = "--workers takes a number from 1 to 64";
                return false;
            }
            o.workers = int(n);
        } else if (a.rfind("--", 0) == 0) {
            why = "no option " + a;
            return false;
        } else {
            words.push_back(a);
        }
    }
    // Exactly one non-option word is required, and it becomes the data folder.
    if (words.size() != 1) {
        why = words.empty() ? "the data folder is missing" : "one data folder only";
        return false;
    }
    o.folder = words[0];
    // A certificate without a key, or a key without a certificate, is refused; both empty means
    // plain HTTP.
    if (o.cert.empty() != o.key.empty()) {
        why = "--cert and --key go together";
        return false;
    }
    return true;
}

std::string Call::param(const std::string& name) const { return req.param(name); }

std::int64_t Call::pathNumber(std::size_t i) const {
    std::int64_t n = -1;
    // An absent group leaves -1; otherwise the group's text is read as a number.
    if (req.groups.size() > i) readInt(req.groups[i], n);
    return n;
}

const CodeTable& routedTable(const Call& c) { return *findCodeTable(c.req.group(1)); }

void sendJson(Call& c, int status, const Json& body) {
    c.res.status = status;
    // Invalid UTF-8 in strings is replaced rather than making `dump` throw.
    c.res.setBody(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void sendJsonText(Call& c, int status, std::string text) {
    c.res.status = status;
    c.res.setBody(std::move(text), "application/json");
}

void Call::error(int status, const std::string& text, const std::string& field) {
    // A server-side error notes its own text as the failure reason, so the error output names it
    // without a separate `failed()` call.
    if (status >= 500) failed(text);
    Json body{{"error", text}};
    if (!field.empty()) body["field"] = field;
    sendJson(*this, status, body);
}

void Call::page(int status, const std::string& html) {
    res.status = status;
    res.setBody(html, "text/html; charset=utf-8");
}

// Reaches the Note of the request on this thread, through the NoteScope that `serve()` installs.
void Call::failed(const std::string& reason) { server.noteFailure(reason); }

void Call::redirect(const std::string& to) {
    res.status = 303;
    res.setHeader("Location", to);
}

void Call::bytes(const std::string& body, const char* type, const std::string& filename) {
    res.status = 200;
    res.setBody(body, type);
    if (!filename.empty()) res.setHeader("Content-Disposition", "inline; filename=\"" + filename + "\"");
}


void WebServer::report(const std::string& text) {
    std::string line = "qvweb: " + text;
    // Control characters become '?', so one report is always one line of output.
    for (char& c : line)
        if ((c >= 0 && c < 0x20) || c == 0x7F) c = '?';
    // Shares the access log's mutex, so writes to the two streams never interleave even when both
    // are the same stream.
    std::lock_guard lock(logMutex_);
    *errors_ << line << '\n' << std::flush;
}

namespace {

// The note of the request this thread serves (set by serve()).
thread_local WebServer::Note* tNote = nullptr;

}  // namespace

void WebServer::noteFailure(const std::string& reason) {
    // Outside a NoteScope on this thread the reason is dropped.
    if (tNote) tNote->failure = reason;
}

// Saves the thread's previous note and restores it on destruction, so scopes may nest.
WebServer::NoteScope::NoteScope(Note& note) : before_(tNote) { tNote = &note; }
WebServer::NoteScope::~NoteScope() { tNote = before_; }

namespace {

std::string base64Decode(const std::string& in) {
    // The decoded text is never longer than its base64 input, so a buffer of the input's size is
    // enough; spaces are skipped, and malformed input yields "".
    std::string out(in.size(), '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), in.data(), in.size(), " ", &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return "";
    out.resize(len);
    return out;
}

bool changesState(const std::string& method) { return method != "GET" && method != "HEAD"; }

}  // namespace

std::string Call::cookie(const std::string& name) const { return req.cookie(name); }

bool WebServer::authenticate(const Route& r, const Request& req, Response& res, Caller& c) {
    auto refuse = [&](int status, const std::string& text) {
        if (r.api) {
            res.status = status;
            res.setBody(nlohmann::ordered_json{{"error", text}}.dump(), "application/json");
        } else {
            res.status = status;
            res.setBody("<!DOCTYPE html><title>" + html(text) + "</title><p>" + html(text) +
                                " <a href=\"/\">Back to the log</a></p>",
                            "text/html; charset=utf-8");
        }
        return false;
    };
    // Without users only this machine's own names; and a change only from
    // a page of this server (doors.h).
    const std::string host = req.header("Host");
    // Without a users file, a Host header naming anything other than this machine's names or those
    // given with --host gets 421 before anything else is checked.
    if (authority_.open() && !loopbackHost(host, options_.names)) {
        res.status = 421;
        res.setBody("This server answers to this machine's own names only (localhost, 127.0.0.1, [::1]" +
                            std::string(options_.names.empty() ? "" : ", and the names given with --host") + ").\n",
                        "text/plain; charset=utf-8");
        return false;
    }
    // A request that changes state from another site is refused before any credentials are
    // examined.
    if (changesState(req.method) &&
        !sameOrigin(host, req.header("Origin"), req.header("Referer")))
        return refuse(403, "the request comes from a page of another site");
    // In open mode every caller is the local staff user, with the open form token.
    if (authority_.open()) {
        c.user = "local";
        c.role = Role::Staff;
        c.csrf = authority_.openFormToken();
    } else if (std::string auth = req.header("Authorization"); auth.rfind("Basic ", 0) == 0) {
        std::string plain = base64Decode(auth.substr(6));
        std::size_t colon = plain.find(':');
        int wait = 0;
        std::optional<User> u;
        // A header with no colon is never checked against the users, and falls into the 401 below.
        if (colon != std::string::npos) u = authority_.check(plain.substr(0, colon), plain.substr(colon + 1), wait);
        if (!u) {
            // A positive `wait` means log-ins are throttled: the answer is 429 with Retry-After in
            // seconds instead of a fresh 401 challenge.
            if (wait > 0) {
                res.setHeader("Retry-After", std::to_string(wait));
                return refuse(429, "too many failed log-ins; try again in " + std::to_string(wait) + " s");
            }
            res.setHeader("WWW-Authenticate", "Basic realm=\"qvweb\", charset=\"UTF-8\"");
            return refuse(401, "wrong user name or password");
        }
        c.user = u->name;
        c.role = u->role;
        c.csrf = authority_.formToken(u->name);
    } else if (std::string token = req.cookie("qvsession"); !token.empty()) {
        // An unknown or expired session leaves the caller unknown, so routes that need a user
        // answer below.
        if (std::optional<Visitor> s = authority_.session(token)) {
            c.user = s->user;
            c.role = s->role;
            c.session = true;
            c.csrf = s->formToken;
        }
    }
    if (r.need != Need::Nobody && !c.known()) {
        if (r.api) {
            res.setHeader("WWW-Authenticate", "Basic realm=\"qvweb\", charset=\"UTF-8\"");
            return refuse(401, "log in first");
        }
        res.status = 303;
        // A problem's form that arrives after its session ended is kept
        // for the one who logs in next in this browser.
        if (req.method == "POST" && keptPath(req.path)) {
            if (std::string token = kept_.keep(req.path, req.params); !token.empty()) {
                res.addHeader("Set-Cookie", "qvkept=" + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                                std::to_string(KeptForms::kLifetime.count() * 60) +
                                                (tls() ? "; Secure" : ""));
                res.setHeader("Location", "/login?kept=1");
                return false;
            }
        }
        // Back to the same view after the log-in: a bookmark holds its
        // filters in the query.
        res.setHeader("Location", "/login?next=" + urlEncode(req.method == "GET" ? req.target : req.path));
        return false;
    }
    // An authenticated requester reaching a staff route gets 403, not a login redirect.
    if (r.need == Need::Staff && !c.staff()) return refuse(403, "only staff may do this");
    if (changesState(req.method) && c.known()) {
        // A browser's request must show it comes from one of our pages: page
        // forms carry their token whoever sends them (a browser sends
        // remembered Basic credentials with any request), in the form's
        // body, never the query (which leaks into logs and Referer headers);
        // the API's token goes in a header, needed with the session cookie.
        std::string token = req.header("X-CSRF-Token");
        // A page form may carry its token in a url-encoded body field when no header is sent; API
        // routes read only the header.
        if (!r.api && token.empty() &&
            req.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            token = formField(req.body, "csrf");
        // API calls authenticated by Basic need no token, since only the session cookie is sent by
        // a browser unasked; page routes always need it.
        const bool needsToken = r.api ? c.session : true;
        // Lengths are compared first, because `sodium_memcmp` compares a fixed length; the
        // comparison runs in constant time.
        if (needsToken && (token.size() != c.csrf.size() ||
                           sodium_memcmp(token.data(), c.csrf.data(), token.size()) != 0))
            return refuse(403, "the request lacks its CSRF token");
    }
    // API bodies for POST, PUT and PATCH must declare JSON; DELETE and GET are not checked.
    if (r.api && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")) {
        std::string type = req.header("Content-Type");
        if (type.rfind("application/json", 0) != 0) return refuse(415, "the body must be application/json");
    }
    return true;
}

void WebServer::serve(const Route& r, const Request& req, Response& res, WebStation& st, Note& note) {
    NoteScope scope(note);
    try {
        Caller caller;
        bool ok = authenticate(r, req, res, caller);
        // An unauthenticated request is logged as "-", even when it was refused.
        note.user = caller.known() ? caller.user : "-";
        if (!ok) return;
        // Changes written during this request go to the history under this user's name.
        st.history.setWho(note.user);
        Call call{req, res, st, caller, *this};
        // The handler runs only when no file fault is already pending on the station.
        if (!st.failed()) r.handler(call);
        // A handler's own "outcome unknown" 500 stands; otherwise a fault met during the handler
        // replaces whatever it answered with a 503.
        if (st.failed() && !call.outcomeUnknown) {
            // Damage or a failing disk: the files stay as a station leaves
            // them after a failed write; this request fails, the server goes
            // on.
            std::string why = data::formatReport(*st.fault);
            // The 503 body replaces a download's body, so its download file name would no longer
            // fit.
            res.eraseHeader("Content-Disposition");
            if (r.api) {
                call.error(503, why);
            } else {
                call.page(503, "<!DOCTYPE html><title>Service unavailable</title><h1>The data files failed</h1><p>" +
                                   html(why) + "</p><p>Run <code>qvtool check</code> on the data folder.</p>");
            }
            // Overwrites the reason `call.error` noted, prefixing the kind, for example "disk
            // full: ".
            noteFailure(faultKind(*st.fault) + why);
        }
    } catch (const std::exception& x) {
        // An exception discards everything the handler set, headers included, and answers a bare
        // JSON 500 whatever the route.
        res = Response{};
        noteFailure(std::string("internal error: ") + x.what());
        res.status = 500;
        res.setBody(nlohmann::ordered_json{{"error", "internal error"}}.dump(), "application/json");
    }
}

void WebServer::plainAnswer(Response& res, int status, const std::string& text, bool api) {
    res.status = status;
    if (api)
        res.setBody(nlohmann::ordered_json{{"error", text}}.dump(), "application/json");
    else
        res.setBody("<!DOCTYPE html><title>" + html(text) + "</title><p>" + html(text) +
                        ". <a href=\"/\">The log</a></p>",
                    "text/html; charset=utf-8");
}

void WebServer::commonHeaders(Response& res) {
    res.setHeader("Content-Security-Policy",
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                  "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    res.setHeader("X-Content-Type-Options", "nosniff");
    res.setHeader("X-Frame-Options", "DENY");
    // A browser sends the Origin of a form it posts (which the server
    // checks) only to its own site under this policy; "no-referrer"
    // would make it send "null" there too.
    res.setHeader("Referrer-Policy", "same-origin");
    // A handler that set its own caching keeps it; everything else is not stored.
    if (!res.hasHeader("Cache-Control")) res.setHeader("Cache-Control", "no-store");
}

void WebServer::add(std::span<const Route> routes) {
    // Only pointers are kept, so the route tables must outlive the server.
    for (const Route& r : routes) routes_.push_back(&r);
}

void WebServer::logLine(const Request& req, const Response& res, const Note& note) {
    // A note whose start was never set logs 0 milliseconds instead of a duration since the epoch.
    double ms = note.start.time_since_epoch().count() == 0
                    ? 0
                    : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - note.start).count();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[32];
    // Local time, to the second, such as 2000-01-01T12:00:00.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
    // The path without its query: a query may carry what is typed into the
    // locator, and nothing typed belongs in a log.
    std::string path = req.path;
    for (char& c : path)
        if ((c >= 0 && c < 0x20) || c == 0x7F || c == ' ') c = '?';
    std::string method = req.method.empty() ? "-" : req.method;
    char line[64];
    // Status and milliseconds to three decimals, for example " 200 12.345"; 64 bytes holds any int
    // and the duration.
    std::snprintf(line, sizeof line, " %d %.3f", res.status, ms);
    if (res.status >= 500) {
        std::string reason = note.failure;
        // Without a noted reason, the "error" string of a JSON body is used, if there is one;
        // `parse` with `false` returns a discarded value instead of throwing.
        if (reason.empty() && res.header("Content-Type") == "application/json") {
            auto body = nlohmann::json::parse(res.body, nullptr, false);
            if (body.is_object() && body.contains("error") && body["error"].is_string()) reason = body["error"];
        }
        if (reason.empty()) reason = "no reason given";
        // A full disk is named so, however the write that met it answers.
        else if (reason.rfind("disk full: ", 0) != 0 && (reason.find(std::strerror(ENOSPC)) != std::string::npos ||
                                                         reason.find(std::strerror(EDQUOT)) != std::string::npos))
            reason = "disk full: " + reason;
        report(std::to_string(res.status) + " " + method + " " + path + ": " + reason);
    }
    // The access line is written under the same mutex as `report()`, so the two never interleave.
    std::lock_guard lock(logMutex_);
    *log_ << when << ' ' << (note.user.empty() ? "-" : note.user) << ' ' << method << ' ' << path << line << '\n'
          << std::flush;
}

}  // namespace qv::web
