// Who may do what on the web station.
//
// The users file holds one user a line, "name:role:hash": role `requester`
// (report and view) or `staff` (also change, close, delete and edit the
// code tables); the hash is libsodium's Argon2id string (`qvweb passwd`).
// Lines starting with '#' and blank lines are skipped.
//
// A browser logs in once and gets a session (sessions.h): a random id in a
// cookie (HttpOnly, SameSite=Strict, Secure under TLS) and a form token that
// every state-changing form and cookie-authenticated API call must carry.
// API clients may send HTTP Basic credentials with each request instead;
// page forms need their token then too (a browser sends remembered Basic
// credentials with any request). Failed log-ins make the next attempt for
// that name wait, longer after each.
//
// The users file is its owner's to change alone (refused otherwise, at the
// start and whenever it is read again) and is read again when it changes:
// a new user logs in at once; a removed user, or one given a new password,
// loses every session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "web/sessions.h"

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
// Writes the users file without the user; false when it holds none of that
// name.
bool removeUser(const std::string& path, const std::string& name, std::string& why);

// Argon2id string of a password (libsodium's interactive limits).
bool hashPassword(const std::string& password, std::string& hash);
bool passwordMatches(const std::string& hash, const std::string& password);

// qvweb passwd FILE NAME [--role staff|requester]: reads the password from
// standard input (asked twice, without echo, on a terminal).
// qvweb passwd FILE --delete NAME: removes the user.
int passwdCommand(const std::vector<std::string>& args);

// A random token: 32 bytes, hex.
std::string randomToken();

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

// What a request's credentials come to.
struct Visitor {
    std::string user;
    Role role = Role::Requester;
    std::string formToken;  // the token its page forms carry
};

// The users file, read again whenever it changes, the sessions and the
// throttle.
class Authority {
public:
    // No users path: one local user, staff, no log-in (loopback only). The
    // folder holds the key and the sessions (sessions.h).
    bool load(const std::string& path, const std::string& folder, std::string& why);
    bool open() const { return path_.empty(); }
    // Checks a name and password under the throttle: the user, or nothing
    // with `wait` > 0 when attempts are being slowed.
    std::optional<User> check(const std::string& name, const std::string& password, int& wait);
    // How many passwords are checked at once (the others wait their turn):
    // a check takes 64 MiB for a moment.
    void limitChecks(int atOnce) { checksFree_ = atOnce; }

    // A new session for a user just checked: the id for its cookie, "" with
    // the reason when the store cannot be written.
    std::string beginSession(const User& u, std::string& why);
    // The session's user as the users file has it now: nothing when the
    // session ended, or its user was removed or given a new password since.
    std::optional<Visitor> session(const std::string& id);
    // Ends the session on every process serving the folder.
    bool endSession(const std::string& id, std::string& why);
    // The form token of a user who sends a name and password with each
    // request (HTTP Basic), and of the one local user without a users file.
    std::string formToken(const std::string& user) const;
    std::string openFormToken() const { return formToken(""); }

    // Where the users file's problems (a change that cannot be taken) and
    // the store's are told.
    void setReporter(std::function<void(const std::string&)> r);

    SessionStore sessions;

private:
    using Users = std::shared_ptr<const std::vector<User>>;
    // The users as the file holds them now: read again when it changed.
    Users currentUsers();

    std::string path_, key_;
    std::function<void(const std::string&)> report_;
    std::mutex usersMutex_;
    Users users_;
    struct stat seen_ {};
    std::string lastProblem_;
    LoginThrottle throttle_;
    std::string dummyHash_, cacheKey_;
    std::mutex cacheMutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> recent_;
    std::mutex checksMutex_;
    std::condition_variable checkEnded_;
    int checksFree_ = 4;
};

}  // namespace qv::web
