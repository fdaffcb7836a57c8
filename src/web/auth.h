// Who may do what on the web station.
//
// The users file holds one user a line, "name:role:hash": role `requester`
// (report and view) or `staff` (also change, close, delete and edit the
// code tables); the hash is libsodium's Argon2id string (`qvweb passwd`).
// Lines starting with '#' and blank lines are skipped.
//
// A browser logs in once and gets a session: a random token in a cookie
// (HttpOnly, SameSite=Strict, Secure under TLS) and a CSRF token that every
// state-changing form and cookie-authenticated API call must carry. API
// clients may send HTTP Basic credentials with each request instead. Failed
// log-ins make the next attempt for that name wait, longer after each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv::web {

enum class Role { Requester, Staff };
std::string_view roleName(Role r);

struct User {
    std::string name;
    Role role = Role::Requester;
    std::string hash;
};

// Reads the users file; false with the reason (naming the line) when it
// cannot be read or a line is not a user.
bool loadUsers(const std::string& path, std::vector<User>& users, std::string& why);
// Writes the users file with `user` added or replaced.
bool saveUser(const std::string& path, const User& user, std::string& why);

// Argon2id string of a password (libsodium's interactive limits).
bool hashPassword(const std::string& password, std::string& hash);
bool passwordMatches(const std::string& hash, const std::string& password);

// qvweb passwd FILE NAME [--role staff|requester]: reads the password from
// standard input (asked twice, without echo, on a terminal).
int passwdCommand(const std::vector<std::string>& args);

// A random token: 32 bytes, hex.
std::string randomToken();

struct Session {
    std::string user;
    Role role = Role::Requester;
    std::string csrf;
    std::chrono::steady_clock::time_point expires;
};

class Sessions {
public:
    explicit Sessions(std::chrono::seconds lifetime = std::chrono::hours(12)) : lifetime_(lifetime) {}
    // A new session; its token.
    std::string open(const std::string& user, Role role);
    std::optional<Session> find(const std::string& token);
    void close(const std::string& token);

private:
    std::chrono::seconds lifetime_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

// Slows log-ins after failures: after 3 failed attempts for one name, each
// further attempt must wait 1 s, then 2, 4, ... up to 60 s after the last
// failure. Attempts for one name made at once are taken one after another.
class LoginThrottle {
public:
    // 0 when an attempt may be made now; else the seconds to wait.
    int waitFor(const std::string& name);
    // As waitFor, after the attempt for the name being checked (if any) has
    // ended. When 0, this attempt is being checked until failed() or
    // succeeded().
    int begin(const std::string& name);
    void failed(const std::string& name);
    void succeeded(const std::string& name);

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last;
    };
    int waitLocked(const std::string& name);
    void ended(const std::string& name);
    std::mutex mutex_;
    std::condition_variable endedOne_;
    std::map<std::string, Failures> failures_;
    std::set<std::string> checking_;
};

// The users file with a lock, sessions and the throttle.
class Authority {
public:
    // No path: one local user, staff, no log-in (loopback only).
    bool load(const std::string& path, std::string& why);
    bool open() const { return path_.empty(); }
    // Checks a name and password under the throttle: the user, or nothing
    // with `wait` > 0 when attempts are being slowed.
    std::optional<User> check(const std::string& name, const std::string& password, int& wait);
    // How many passwords are checked at once (the others wait their turn):
    // a check takes 64 MiB for a moment.
    void limitChecks(int atOnce) { checksFree_ = atOnce; }

    Sessions sessions;
    // The CSRF token of the forms when nobody logs in.
    const std::string openCsrf = randomToken();

private:
    std::string path_;
    std::vector<User> users_;
    LoginThrottle throttle_;
    std::string dummyHash_, cacheKey_;
    std::mutex cacheMutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> recent_;
    std::mutex checksMutex_;
    std::condition_variable checkEnded_;
    int checksFree_ = 4;
};

}  // namespace qv::web
