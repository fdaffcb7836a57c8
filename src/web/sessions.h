// The web station's log-in sessions, kept in the data folder so that they
// outlive a restart and hold on every qvweb serving the same folder.
//
// Two files of the folder, both its owner's alone (mode 0600; made so, and
// refused when they belong to another user or others may change them):
//
//   qvweb-key        32 random bytes (hex), made by the first qvweb that
//                    starts there. Keys what is derived from a session id
//                    (its stored name, its form token) and the form tokens
//                    of callers without a session.
//   qvweb-sessions   one session a line: "NAME USER STAMP END", where NAME is
//                    a keyed hash of the session id (the cookie's value is
//                    never stored), STAMP a short hash of the user's password
//                    hash when the session began (a new password or a
//                    removed user ends it), END its end in seconds since
//                    1970 (12 hours after the log-in).
//   qvweb-sessions.lock
//                    the lock that turns changes into a queue.
//
// A log-in or log-out takes the lock file's lock exclusively, reads the
// store afresh, writes the whole new store beside it, flushes it and renames
// it into place: a reader sees the old store or the new one, never a mix,
// and no change another process made meanwhile is lost. Every lookup first
// checks whether the file at the store's name is still the one this process
// read (another inode: it was replaced) and reads it again if not; so a
// log-out on one process ends the session on all of them at their next
// request. On a network filesystem, whose clients see a file's change only
// at a lock, the lookup takes the lock shared for the check.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::web {

// A file only its owner may change: false with the reason and how to mend
// it. `secret`: nobody else may read it either. A file owned by root passes
// for the owner's (a service's files under /etc).
bool privateFile(const std::string& path, bool secret, std::string& why);

// The folder's key: read, or made when missing (one of several processes
// starting at once makes it, the others read it).
bool folderKey(const std::string& folder, std::string& key, std::string& why);

// A keyed hash (BLAKE2b, 32 bytes) of `text`, hex.
std::string keyedHash(const std::string& key, const std::string& text);

struct StoredSession {
    std::string user;
    std::string stamp;  // see passwordStamp
    std::int64_t end = 0;
};

// What a session records of the user's password hash.
std::string passwordStamp(const std::string& passwordHash);

class SessionStore {
public:
    SessionStore() = default;
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // The folder's store with its key; false with the reason when the files
    // cannot be made or read, or are not the owner's alone.
    bool open(const std::string& folder, const std::string& key, std::string& why);
    // A new session for the user; the id its cookie carries, "" with the
    // reason when the store cannot be written.
    std::string begin(const std::string& user, const std::string& stamp, std::string& why);
    // The session of this id, if it exists and has not ended.
    std::optional<StoredSession> find(const std::string& id);
    // Ends the session everywhere; false with the reason when the store
    // cannot be written.
    bool end(const std::string& id, std::string& why);

    // Whether lookups take the lock (as on a network filesystem, where
    // open() sees it already is so).
    void lockReads(bool on) { lockedReads_ = on; }

    // The form token of the session with this id.
    std::string formToken(const std::string& id) const;

    std::chrono::seconds lifetime = std::chrono::hours(12);
    // Told why a lookup found the store unreadable (once for each reason):
    // no session opens while it is.
    std::function<void(const std::string&)> reporter;
    // Sessions kept for one user: a further log-in ends the oldest.
    std::size_t perUser = 64;

private:
    using Table = std::unordered_map<std::string, StoredSession>;
    // Rereads the store when the file at its name is not the one read last
    // (under the mutex; `underChange`: under the exclusive lock too).
    bool refreshLocked(std::string& why, bool underChange = false);
    bool readFile(int fd, Table& into, std::string& why) const;
    // Changes the store under the exclusive lock.
    template <class Change>
    bool change(Change&& apply, std::string& why);
    std::string nameOf(const std::string& id) const;

    std::string folder_, store_, lockPath_, key_;
    bool lockedReads_ = false;
    std::mutex mutex_;
    Table table_;
    int held_ = -1;  // the store file read last, kept open so that its inode
                     // cannot be reused by the next one
    ino_t heldIno_ = 0;
    off_t heldSize_ = -1;
    std::string lastProblem_;
    std::int64_t heldMtime_ = 0;
};

}  // namespace qv::web
