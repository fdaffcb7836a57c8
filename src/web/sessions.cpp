/*
 * Keeps log-in sessions in files of the data folder that several processes share. folderKey reads
 * the folder's 32-byte key, or makes it. SessionStore::open then sets the paths, checks the lock
 * file and loads the table, so it must run before begin, find or end. find rereads the store only
 * when the file's inode, size or nanosecond mtime changed. begin and end go through change: under
 * an exclusive lock it rereads, edits a copy, writes it beside the store and renames it into
 * place. The cached table and the held descriptor are touched only under mutex_.
 */
#include "web/sessions.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "data/os_file.h"
#include "web/auth.h"
#include "web/web_text.h"

namespace qv::web {

namespace {

std::string systemError(int err) { return std::strerror(err); }

// The owner's-alone test on a file's status.
bool privateStatus(const std::string& path, const struct stat& st, bool secret, std::string& why) {
    // Only a regular file passes; directories, devices and pipes are refused.
    if (!S_ISREG(st.st_mode)) {
        why = path + " is not a plain file";
        return false;
    }
    // The owner must be the effective user or root.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = path + " belongs to another user (uid " + std::to_string(st.st_uid) +
              "), who could change it: give it to the user qvweb runs as (chown)";
        return false;
    }
    // For a secret, any group or other bit fails, e.g. 0640. Otherwise only the write bits fail:
    // 0644 passes, 0664 does not.
    const mode_t others = secret ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
    if (st.st_mode & others) {
        why = path + (secret ? " may be read or changed by others" : " may be changed by others") + ": chmod " +
              (secret ? "600 " : "go-w ") + path;
        return false;
    }
    return true;
}

// All of a file's bytes from its start.
bool readAll(int fd, std::string& out) {
    out.clear();
    // pread from an explicit offset reads from the start without using or moving the descriptor's
    // position.
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        // An interrupted read is retried at the same offset.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A read of zero bytes is the end of the file.
        if (n == 0) return true;
        out.append(buf, std::size_t(n));
        at += n;
    }
}

bool writeAll(int fd, const std::string& bytes) {
    // A short write goes on from `done`, and an interrupted one is retried.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// A new file beside `path` with these bytes, owner-only, flushed; its name,
// or "" with the reason.
std::string writtenBeside(const std::string& path, const std::string& bytes, std::string& why) {
    // mkostemp replaces the six X's with a unique suffix and creates the file. fchmod then sets
    // 0600 whatever the umask is.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        why = path + ": a new file cannot be made beside it (" + systemError(errno) + ")";
        return "";
    }
    // fsync puts the bytes on disk before link or rename can make the file visible under the
    // store's name.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is kept before close, which could overwrite it.
    const int err = errno;
    // A failing close also fails the write, since some filesystems report write errors only at
    // close.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(tmp.c_str());
        why = tmp + ": cannot be written (" + systemError(err) + ")";
        return "";
    }
    return tmp;
}

std::int64_t nowSeconds() {
    // Wall-clock seconds since 1970, the unit of END in the store.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An open-file-description lock on a whole file, taken and let go.
bool lockWhole(int fd, short type) {
    // The zeroed start and length cover the whole file. An OFD lock belongs to its open file
    // description, so two descriptors in one process conflict like two processes would.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The non-waiting call's result is ignored; closing the descriptor would release the lock anyway.
void unlockWhole(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

bool privateFile(const std::string& path, bool secret, std::string& why) {
    struct stat st {};
    // stat follows a symbolic link, so the checks apply to its target.
    if (::stat(path.c_str(), &st) != 0) {
        why = path + ": cannot be read (" + systemError(errno) + ")";
        return false;
    }
    return privateStatus(path, st, secret, why);
}

std::string keyedHash(const std::string& key, const std::string& text) {
    unsigned char d[32];
    // The key is capped at the library's maximum key length; the folder key's 32 bytes fit.
    crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       reinterpret_cast<const unsigned char*>(key.data()),
                       std::min<std::size_t>(key.size(), crypto_generichash_KEYBYTES_MAX));
    return hex(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

// An unkeyed 8-byte hash, 16 hex digits; any change to the password hash changes it.
std::string passwordStamp(const std::string& passwordHash) {
    unsigned char d[8];
    crypto_generichash(d, sizeof d, reinterpret_cast<const unsigned char*>(passwordHash.data()), passwordHash.size(),
                       nullptr, 0);
    return hex(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

bool folderKey(const std::string& folder, std::string& key, std::string& why) {
    const std::string path = folder + "/qvweb-key";
    // Each round either reads a key or tries to make one. A round lost to another process loops to
    // read that process's key.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link at the key's name.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            std::string text;
            // fstat on the open descriptor makes the checks concern the very file that is read.
            const bool read = ::fstat(fd, &st) == 0 && readAll(fd, text);
            ::close(fd);
            if (!read) {
                why = path + ": cannot be read (" + systemError(errno) + ")";
                return false;
            }
            if (!privateStatus(path, st, true, why)) return false;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // Trailing newlines and carriage returns are gone, so 64 hex digits must give exactly
            // 32 bytes.
            std::optional<std::string> bytes = unhex(text);
            if (!bytes || bytes->size() != 32) {
                why = path + ": not a key (64 hex digits); remove it and a new one is made (every session ends)";
                return false;
            }
            key = *bytes;
            return true;
        }
        if (errno != ENOENT) {
            why = path + ": cannot be read (" + systemError(errno) + ")";
            return false;
        }
        // Made whole under a name of its own, then linked to its name: a
        // process starting at the same moment either finds no key or the
        // whole one, and only one of them makes it.
        std::string fresh = writtenBeside(path, randomToken() + "\n", why);
        if (fresh.empty()) return false;
        // link, unlike rename, never replaces: EEXIST means another process's key is already
        // there. The temporary name is removed either way, and the next round reads whichever key
        // holds the name.
        const int linked = ::link(fresh.c_str(), path.c_str());
        const int err = errno;
        ::unlink(fresh.c_str());
        if (linked != 0 && err != EEXIST) {
            why = path + ": cannot be made (" + systemError(err) + ")";
            return false;
        }
    }
    // Reached only after three rounds with no key read.
    why = path + ": cannot be read";
    return false;
}

bool SessionStore::open(const std::string& folder, const std::string& key, std::string& why) {
    folder_ = folder;
    store_ = folder + "/qvweb-sessions";
    lockPath_ = store_ + ".lock";
    key_ = key;
    // The lock file is made 0600 when absent; O_NOFOLLOW refuses a link at its name.
    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = lockPath_ + ": cannot be opened (" + systemError(errno) + ")";
        return false;
    }
    struct stat st {};
    // The lock file passes when others cannot write it. Each locked step opens it anew, so this
    // descriptor is closed at once.
    const bool mine = ::fstat(fd, &st) == 0 && privateStatus(lockPath_, st, false, why);
    lockedReads_ = data::onNetworkFilesystemFd(fd);
    ::close(fd);
    if (!mine) return false;
    std::lock_guard lock(mutex_);
    return refreshLocked(why);
}

SessionStore::~SessionStore() {
    // The held descriptor is the store file read last.
    if (held_ >= 0) ::close(held_);
}

// The "session" and "form" prefixes make an id's stored name and its form token differ, and
// neither can be derived from the other without the key.
std::string SessionStore::nameOf(const std::string& id) const { return keyedHash(key_, "session\n" + id); }

std::string SessionStore::formToken(const std::string& id) const { return keyedHash(key_, "form\n" + id); }

bool SessionStore::readFile(int fd, Table& into, std::string& why) const {
    std::string text;
    if (!readAll(fd, text)) {
        why = store_ + ": cannot be read (" + systemError(errno) + ")";
        return false;
    }
    into.clear();
    std::istringstream in(text);
    std::string line;
    const std::int64_t now = nowSeconds();
    while (std::getline(in, line)) {
        // Blank and '#' lines are skipped, so the header line that change writes is no session.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        StoredSession s;
        // A line that is not a session is passed over: nobody can log in
        // by it, and the next change writes the store without it.
        if (!(words >> name >> s.user >> s.stamp >> s.end) || name.size() != 64) continue;
        // Sessions already ended are dropped at reading, including one whose end equals now.
        if (s.end > now) into[name] = s;
    }
    return true;
}

bool SessionStore::refreshLocked(std::string& why, bool underChange) {
    int lockFd = -1;
    // Under change the exclusive lock is held on another descriptor, and with OFD locks a shared
    // lock would wait on it forever.
    if (lockedReads_ && !underChange) {
        lockFd = ::open(lockPath_.c_str(), O_RDWR | O_CLOEXEC);
        // When the shared lock cannot be had, the read goes on without it.
        if (lockFd >= 0 && !lockWhole(lockFd, F_RDLCK)) {
            ::close(lockFd);
            lockFd = -1;
        }
    }
    // Unlock releases and closes the lock file on every return path.
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) {
                unlockWhole(fd);
                ::close(fd);
            }
        }
    } unlock{lockFd};
    // On a network filesystem the name is looked up by opening it: an open
    // asks the server, where a plain look at the name may be answered from
    // what the client remembers.
    struct stat st {};
    int fd = -1;
    if (lockedReads_) {
        fd = ::open(store_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (lockedReads_ ? fd < 0 : ::stat(store_.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = store_ + ": cannot be read (" + systemError(errno) + ")";
            return false;
        }
        // No store (yet, or removed): no session.
        table_.clear();
        if (held_ >= 0) ::close(held_);
        held_ = -1;
        return true;
    }
    // Seconds and nanoseconds become one count, e.g. 1 s and 5 ns give 1000000005.
    const std::int64_t mtime = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The same inode, size and mtime as the held file means table_ is current. Keeping held_ open
    // stops its inode from being reused by a new store.
    if (held_ >= 0 && st.st_ino == heldIno_ && st.st_size == heldSize_ && mtime == heldMtime_) {
        if (fd >= 0) ::close(fd);
        return true;
    }
    // On a local filesystem the name was only stat'ed, so it is opened now. The recorded status
    // comes from fstat below, so a replacement in between is caught at the next lookup.
    if (fd < 0) fd = ::open(store_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = store_ + ": cannot be read (" + systemError(errno) + ")";
        return false;
    }
    struct stat now {};
    Table fresh;
    // privateStatus and readFile fill `why` when they fail; only a failing fstat leaves it empty.
    if (::fstat(fd, &now) != 0 || !privateStatus(store_, now, false, why) || !readFile(fd, fresh, why)) {
        if (why.empty()) why = store_ + ": cannot be read (" + systemError(errno) + ")";
        ::close(fd);
        return false;
    }
    // The table and the held file are replaced together, and only after a full read. Any failure
    // above keeps the previous table.
    table_ = std::move(fresh);
    if (held_ >= 0) ::close(held_);
    held_ = fd;
    heldIno_ = now.st_ino;
    heldSize_ = now.st_size;
    heldMtime_ = std::int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    return true;
}

template <class Change>
bool SessionStore::change(Change&& apply, std::string& why) {
    // The mutex first, as a lookup takes it: a lookup that takes the lock
    // file's lock does so holding the mutex.
    std::lock_guard lock(mutex_);
    // A fresh descriptor each time makes this OFD lock separate from any other one.
    const int lockFd = ::open(lockPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (lockFd < 0 || !lockWhole(lockFd, F_WRLCK)) {
        why = lockPath_ + ": cannot be locked (" + systemError(errno) + ")";
        if (lockFd >= 0) ::close(lockFd);
        return false;
    }
    // Rereading under the lock keeps every change that other processes wrote since the last read.
    bool ok = refreshLocked(why, true);
    if (ok) {
        // apply edits a copy. table_ changes only through the reread after the rename, so a failed
        // write leaves it untouched.
        Table next = table_;
        apply(next);
        std::ostringstream text;
        text << "# qvweb sessions: keyed hash of the session id, user, password stamp, end (s since 1970)\n";
        // Lines follow the unordered map's order, which is unspecified.
        for (const auto& [name, s] : next) text << name << ' ' << s.user << ' ' << s.stamp << ' ' << s.end << '\n';
        std::string fresh = writtenBeside(store_, text.str(), why);
        ok = !fresh.empty();
        // rename replaces the store in one step: a reader opens either the old file or the new
        // one.
        if (ok && ::rename(fresh.c_str(), store_.c_str()) != 0) {
            why = store_ + ": cannot be replaced (" + systemError(errno) + ")";
            ::unlink(fresh.c_str());
            ok = false;
        }
        if (ok) {
            // The rename itself made lasting.
            const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            // The reread makes the new file the held one, so the next find need not read it again.
            ok = refreshLocked(why, true);
        }
    }
    unlockWhole(lockFd);
    ::close(lockFd);
    return ok;
}

std::string SessionStore::begin(const std::string& user, const std::string& stamp, std::string& why) {
    const std::string id = randomToken();
    const std::string name = nameOf(id);
    // The end is taken once, before the change: now plus the lifetime, 43200 s with the default 12
    // hours.
    const std::int64_t end = nowSeconds() + lifetime.count();
    const bool ok = change(
        [&](Table& t) {
            const std::int64_t now = nowSeconds();
            // Ended sessions are dropped before this user's sessions are counted.
            std::erase_if(t, [&](const auto& kv) { return kv.second.end <= now; });
            std::vector<std::pair<std::int64_t, std::string>> mine;
            for (const auto& [n, s] : t)
                if (s.user == user) mine.emplace_back(s.end, n);
            // Sorted by end, the oldest go first. With perUser 64 and 64 live sessions, only i = 0
            // passes, so one is erased and the new one makes 64 again.
            if (mine.size() >= perUser) {
                std::sort(mine.begin(), mine.end());
                for (std::size_t i = 0; i + perUser <= mine.size(); ++i) t.erase(mine[i].second);
            }
            // Only the keyed hash of the id is stored; the id itself goes back to the caller.
            t[name] = StoredSession{user, stamp, end};
        },
        why);
    return ok ? id : "";
}

std::optional<StoredSession> SessionStore::find(const std::string& id) {
    // An id that is not 64 characters long is refused without touching the store.
    if (id.size() != 64) return std::nullopt;
    const std::string name = nameOf(id);
    std::lock_guard lock(mutex_);
    std::string why;
    // A store that cannot be read now opens no session.
    if (!refreshLocked(why)) {
        // The reporter hears each distinct reason once. Clearing lastProblem_ on success lets a
        // recurring problem be reported again.
        if (why != lastProblem_ && reporter) reporter(why + ": no session is taken until it can be read");
        lastProblem_ = why;
        return std::nullopt;
    }
    lastProblem_.clear();
    auto it = table_.find(name);
    // The end is checked again, because an entry read earlier may have ended since.
    if (it == table_.end() || it->second.end <= nowSeconds()) return std::nullopt;
    return it->second;
}

bool SessionStore::end(const std::string& id, std::string& why) {
    const std::string name = nameOf(id);
    // Erasing a name that is not there still rewrites the store.
    return change([&](Table& t) { t.erase(name); }, why);
}

}  // namespace qv::web
