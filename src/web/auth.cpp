/*
 * Keeps the web server's users and checks their logins. Users live in a text file of
 * name:role:hash lines, which is read and validated line by line and rewritten whole through a
 * private temporary file and a rename; `qvweb passwd` adds, changes or removes one user that way.
 * Passwords are hashed with libsodium's Argon2id. Authority::load must run first: it keeps the
 * users and the file's stat, and later calls read the file again when that stat changes. Authority
 * ties sessions to a stamp of the user's hash, and check verifies credentials through a per-name
 * LoginThrottle, a bound on concurrent hash checks and a short cache of recent good credentials.
 */
#include "web/auth.h"

#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "web/web_text.h"

namespace qv::web {

std::string_view roleName(Role r) { return r == Role::Staff ? "staff" : "requester"; }

namespace {

// Sets r only on an exact match; any other text, "Staff" included, is refused and leaves r as it
// was.
bool roleOf(std::string_view s, Role& r) {
    if (s == "staff") r = Role::Staff;
    else if (s == "requester") r = Role::Requester;
    else return false;
    return true;
}

// A name the users file can hold: a line that begins with '#' is a comment.
bool validName(const std::string& n) {
    // Names are 1 to 64 bytes. The loop refuses ':', which separates the fields, as well as blanks
    // and control bytes; where char is signed, bytes of 0x80 and up are below ' ' and are refused
    // too.
    if (n.empty() || n.size() > 64 || n[0] == '#') return false;
    for (char c : n)
        if (c == ':' || c <= ' ' || c == 0x7F) return false;
    return true;
}

}  // namespace

// Stops at the first bad line with the file and line number in why; users was cleared first, so it
// then holds only the lines before it. A file with no user lines returns true with none.
bool loadUsers(const std::string& path, std::vector<User>& users, std::string& why) {
    std::ifstream in(path);
    if (!in) {
        why = path + ": cannot be read";
        return false;
    }
    users.clear();
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Lines ending in CRLF read the same as LF lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // a is the first ':' and b the second. The role lies between them, and the hash is
        // everything after b, so a hash may itself hold ':'. For example, "ann:staff:$argon2..."
        // gives the name "ann" and the role "staff".
        std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        User u;
        if (b == std::string::npos || !roleOf(std::string_view(line).substr(a + 1, b - a - 1), u.role)) {
            why = path + ":" + std::to_string(n) + ": not a user (name:role:hash, role staff or requester)";
            return false;
        }
        u.name = line.substr(0, a);
        u.hash = line.substr(b + 1);
        if (!validName(u.name) || u.hash.rfind("$argon2", 0) != 0) {
            why = path + ":" + std::to_string(n) + ": not a user (name:role:hash made by qvweb passwd)";
            return false;
        }
        users.push_back(std::move(u));
    }
    return true;
}

namespace {

// Writes the whole users file.
bool writeUsers(const std::string& path, const std::vector<User>& users, std::string& why) {
    // The new file is made beside the old one under a name of its own,
    // readable by its owner only from the start (mkstemp), so that the
    // hashes are never open to others and a link planted at a fixed name
    // cannot send the write elsewhere; it then takes the old one's place.
    std::string tmp = path + ".XXXXXX";
    // mkstemp writes the chosen name into tmp's buffer in place, so tmp then names the file it
    // made.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        why = path + ": a new users file cannot be made beside it";
        return false;
    }
    std::ostringstream text;
    text << "# qvweb users: name:role:hash (qvweb passwd FILE NAME --role staff|requester)\n";
    for (const User& u : users) text << u.name << ':' << roleName(u.role) << ':' << u.hash << '\n';
    const std::string bytes = text.str();
    bool written = true;
    // write may take only part of the bytes or be interrupted; the loop goes on from done, retries
    // on EINTR and stops on any other error.
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno != EINTR)
            written = false;
    }
    // fsync and close run even after a failed write, so the descriptor is always closed. Their
    // results are joined with &&, so a failure earlier in the sequence is kept. The bytes reach
    // the disk before the rename.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
        unlink(tmp.c_str());
        why = tmp + ": cannot be written";
        return false;
    }
    // rename replaces path in one step, so readers find either the old file or the new one.
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        why = path + ": cannot be replaced";
        return false;
    }
    return true;
}

}  // namespace

bool saveUser(const std::string& path, const User& user, std::string& why) {
    std::vector<User> users;
    // A missing file starts an empty list. An existing file that cannot be read stops the save, so
    // its users are not overwritten.
    if (access(path.c_str(), F_OK) == 0 && !loadUsers(path, users, why)) return false;
    // A user of the same name is replaced where it stands; a new one goes at the end.
    auto it = std::find_if(users.begin(), users.end(), [&](const User& u) { return u.name == user.name; });
    if (it != users.end())
        *it = user;
    else
        users.push_back(user);
    return writeUsers(path, users, why);
}

bool removeUser(const std::string& path, const std::string& name, std::string& why) {
    std::vector<User> users;
    if (!loadUsers(path, users, why)) return false;
    // erase_if returns how many it removed; zero means the name was absent, and the file is left
    // untouched.
    if (std::erase_if(users, [&](const User& u) { return u.name == name; }) == 0) {
        why = path + ": holds no user " + name;
        return false;
    }
    return writeUsers(path, users, why);
}

bool hashPassword(const std::string& password, std::string& hash) {
    // The encoded string carries the algorithm, limits and salt, which crypto_pwhash_str_verify
    // reads back from it.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return false;
    hash = out;
    return true;
}

bool passwordMatches(const std::string& hash, const std::string& password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string randomToken() {
    unsigned char b[32];
    randombytes_buf(b, sizeof b);
    return hex(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
}

namespace {

std::string readPassword(const char* prompt) {
    // Echo is turned off only when stdin is a terminal. Piped input is read as it comes, with no
    // prompt.
    bool tty = isatty(0);
    termios saved{};
    if (tty) {
        std::cerr << prompt << std::flush;
        tcgetattr(0, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(0, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int passwdCommand(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string roleText = "requester";
    bool remove = false, roleGiven = false;
    // A trailing --role with no value after it falls through to words, so the count check below
    // refuses it. --delete may stand anywhere among the arguments.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--role" && i + 1 < args.size())
            roleText = args[++i], roleGiven = true;
        else if (args[i] == "--delete")
            remove = true;
        else
            words.push_back(args[i]);
    }
    User u;
    if (words.size() != 2 || !roleOf(roleText, u.role) || (remove && roleGiven)) {
        std::cerr << "usage: qvweb passwd FILE NAME [--role staff|requester]\n"
                     "       qvweb passwd FILE --delete NAME\n";
        return 2;
    }
    u.name = words[1];
    if (remove) {
        // Its sessions end on every server at their next request: they
        // hold only while the file holds the user.
        std::string why;
        if (!removeUser(words[0], u.name, why)) {
            std::cerr << "qvweb: " << why << "; nothing changed\n";
            return 1;
        }
        std::cerr << "qvweb: " << u.name << " removed from " << words[0] << "\n";
        return 0;
    }
    if (!validName(u.name)) {
        std::cerr << "qvweb: a user name has 1 to 64 characters, without blanks or ':', not beginning with '#'\n";
        return 2;
    }
    if (sodium_init() < 0) {
        std::cerr << "qvweb: the password library cannot start\n";
        return 1;
    }
    std::string pw = readPassword("Password: ");
    // The password is asked for a second time only at a terminal.
    if (isatty(0) && readPassword("Again: ") != pw) {
        std::cerr << "qvweb: the passwords differ; nothing changed\n";
        return 1;
    }
    if (pw.size() < 8) {
        std::cerr << "qvweb: a password needs at least 8 characters; nothing changed\n";
        return 1;
    }
    std::string why;
    if (!hashPassword(pw, u.hash)) {
        std::cerr << "qvweb: the password could not be hashed (out of memory?)\n";
        return 1;
    }
    if (!saveUser(words[0], u, why)) {
        std::cerr << "qvweb: " << why << "\n";
        return 1;
    }
    std::cerr << "qvweb: " << u.name << " (" << roleName(u.role) << ") saved in " << words[0] << "\n";
    return 0;
}

int LoginThrottle::waitFor(const std::string& name) {
    std::lock_guard lock(mutex_);
    return waitLocked(name);
}

// Waits while another check of the same name runs. If no delay is due, it marks the name as being
// checked, and failed or succeeded must end that mark. When it returns a delay, the name is left
// unmarked.
int LoginThrottle::begin(const std::string& name) {
    std::unique_lock lock(mutex_);
    endedOne_.wait(lock, [&] { return !checking_.count(name); });
    int wait = waitLocked(name);
    if (wait == 0) checking_.insert(name);
    return wait;
}

// Runs with mutex_ already held by failed or succeeded.
void LoginThrottle::ended(const std::string& name) {
    checking_.erase(name);
    endedOne_.notify_all();
}

int LoginThrottle::waitLocked(const std::string& name) {
    auto it = failures_.find(name);
    if (it == failures_.end() || it->second.count < 3) return 0;
    // The first two failures cost nothing. From the third, the delay is 2^(count-3) seconds: 1, 2,
    // 4 and so on up to 32. From the ninth failure on it is 60, since 1<<6 = 64 is capped.
    int delay = std::min(60, 1 << std::min(it->second.count - 3, 6));
    auto until = it->second.last + std::chrono::seconds(delay);
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return 0;
    // Adding 1 rounds the remainder up: with 0.4 s left the answer is 1, so a client that waits
    // that long finds the delay over.
    return int(std::chrono::duration_cast<std::chrono::seconds>(until - now).count()) + 1;
}

void LoginThrottle::failed(const std::string& name) {
    std::lock_guard lock(mutex_);
    Failures& f = failures_[name];
    ++f.count;
    f.last = std::chrono::steady_clock::now();
    ended(name);
}

void LoginThrottle::succeeded(const std::string& name) {
    std::lock_guard lock(mutex_);
    failures_.erase(name);
    ended(name);
}

// The key comes first. An empty path means there is no users file: it returns there, opening no
// sessions. Otherwise the file must pass privateFile, and its stat is kept in seen_ for
// currentUsers.
bool Authority::load(const std::string& path, const std::string& folder, std::string& why) {
    path_ = path;
    if (!folderKey(folder, key_, why)) return false;
    if (path.empty()) return true;
    if (!privateFile(path, false, why) || ::stat(path.c_str(), &seen_) != 0) return false;
    std::vector<User> users;
    if (!loadUsers(path, users, why)) return false;
    if (users.empty()) {
        why = path + ": holds no user (add one with qvweb passwd)";
        return false;
    }
    users_ = std::make_shared<const std::vector<User>>(std::move(users));
    // A hash of a random password, checked in place of a missing user's hash.
    hashPassword(randomToken(), dummyHash_);
    // Keys the digests of recent credentials; it is made new on each load.
    cacheKey_ = randomToken().substr(0, 32);
    return sessions.open(folder, key_, why);
}

void Authority::setReporter(std::function<void(const std::string&)> r) {
    report_ = r;
    sessions.reporter = std::move(r);
}

Authority::Users Authority::currentUsers() {
    std::lock_guard lock(usersMutex_);
    struct stat st {};
    // When inode, device, size, mtime and ctime all match to the nanosecond, the file is taken as
    // unchanged and is not read again.
    if (::stat(path_.c_str(), &st) == 0 && st.st_ino == seen_.st_ino && st.st_dev == seen_.st_dev &&
        st.st_size == seen_.st_size && st.st_mtim.tv_sec == seen_.st_mtim.tv_sec &&
        st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec && st.st_ctim.tv_sec == seen_.st_ctim.tv_sec &&
        st.st_ctim.tv_nsec == seen_.st_ctim.tv_nsec)
        return users_;
    // Changed (or gone): the users as it holds them now, or, when it cannot
    // be taken, those read last, and the operator is told why.
    std::string why;
    std::vector<User> users;
    // A failure here leaves users_ and seen_ as they were, so the next call stats the file and
    // tries again.
    if (privateFile(path_, false, why) && loadUsers(path_, users, why)) {
        users_ = std::make_shared<const std::vector<User>>(std::move(users));
        seen_ = st;
        lastProblem_.clear();
        std::lock_guard cache(cacheMutex_);
        // Clearing the cache stops credentials of a changed or removed user from passing through
        // it.
        recent_.clear();
        if (report_) report_("users read again from " + path_ + " (" + std::to_string(users_->size()) + ")");
    } else if (why != lastProblem_) {
        lastProblem_ = why;
        if (report_) report_(why + "; the users read before stay in force");
    }
    return users_;
}

std::string Authority::beginSession(const User& u, std::string& why) {
    return sessions.begin(u.name, passwordStamp(u.hash), why);
}

std::optional<Visitor> Authority::session(const std::string& id) {
    std::optional<StoredSession> s = sessions.find(id);
    if (!s) return std::nullopt;
    Users users = currentUsers();
    // A session holds only while its user is in the file with the same stamp of the hash, so a new
    // password or a removal ends it.
    for (const User& u : *users)
        if (u.name == s->user && passwordStamp(u.hash) == s->stamp) return Visitor{u.name, u.role, sessions.formToken(id)};
    return std::nullopt;
}

bool Authority::endSession(const std::string& id, std::string& why) { return sessions.end(id, why); }

std::string Authority::formToken(const std::string& user) const { return keyedHash(key_, "user form\n" + user); }

std::optional<User> Authority::check(const std::string& name, const std::string& password, int& wait) {
    wait = throttle_.waitFor(name);
    if (wait > 0) return std::nullopt;
    Users users = currentUsers();
    const User* found = nullptr;
    // When a name appears more than once, the last one in the file is used.
    for (const User& u : *users)
        if (u.name == name) found = &u;
    // Credentials checked a moment ago (API clients send them with every
    // request) are known by their digest, not checked by the slow hash again.
    unsigned char d[32];
    // The '\0' keeps the name apart from the password in the digested text.
    std::string both = name + '\0' + password;
    crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(both.data()), both.size(),
                       reinterpret_cast<const unsigned char*>(cacheKey_.data()), cacheKey_.size());
    std::string digest(reinterpret_cast<const char*>(d), sizeof d);
    auto now = std::chrono::steady_clock::now();
    auto known = [&] {
        std::lock_guard lock(cacheMutex_);
        auto it = recent_.find(digest);
        // A digest counts only until its time runs out, and only while the name is among the
        // current users.
        return it != recent_.end() && it->second > now && found;
    };
    if (known()) return *found;
    // One check of a name at a time: attempts sent at once must not all
    // pass before the first failure counts.
    wait = throttle_.begin(name);
    if (wait > 0) return std::nullopt;
    // Looked at again after begin, since another request for this name may have finished while
    // this one waited.
    if (known()) {  // the check just ended found these credentials good
        throttle_.succeeded(name);
        return *found;
    }
    // An unknown name costs a hash check too, so that timing does not tell
    // which names exist.
    bool ok;
    {
        std::unique_lock lock(checksMutex_);
        // checksFree_ bounds how many slow hash checks run at once; the others wait on
        // checkEnded_.
        checkEnded_.wait(lock, [&] { return checksFree_ > 0; });
        --checksFree_;
    }
    // found is tested after the hash, so an unknown name takes the same time as a wrong password.
    ok = passwordMatches(found ? found->hash : dummyHash_, password) && found;
    {
        std::lock_guard lock(checksMutex_);
        ++checksFree_;
    }
    checkEnded_.notify_one();
    if (!ok) {
        throttle_.failed(name);
        return std::nullopt;
    }
    throttle_.succeeded(name);
    std::lock_guard lock(cacheMutex_);
    // Past 1000 digests the whole cache is dropped to keep it bounded, and those credentials are
    // hashed again. Each entry lasts five minutes.
    if (recent_.size() > 1000) recent_.clear();
    recent_[digest] = now + std::chrono::minutes(5);
    return *found;
}

}  // namespace qv::web
