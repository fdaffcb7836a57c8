/*
 * Stores forms posted without a session, one file each in an owner-only folder, named by a hash of
 * a random token so the token itself is never written. keep, claim and take each hold an exclusive
 * flock on the folder's lock file for their whole read-modify-write, so processes sharing the
 * folder never interleave changes. write goes through a .new file renamed over the old. open must
 * succeed first: while dir_ is empty, the other calls refuse.
 */
#include "web/kept_forms.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "web/web_text.h"

namespace qv::web {
namespace {

std::int64_t nowSeconds() { return std::int64_t(std::time(nullptr)); }

// Holds the kept forms' lock while it lives (none when it could not be had).
class DirLock {
public:
    // O_NOFOLLOW refuses a lock file that is a symbolic link. LOCK_EX waits for any other holder.
    // If flock fails the descriptor is closed, so held() is false and callers give up rather than
    // work unlocked.
    explicit DirLock(const std::string& dir) {
        fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~DirLock() {
        // Closing the descriptor releases the flock.
        if (fd_ >= 0) ::close(fd_);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

bool keptPath(const std::string& path) {
    // regex_match needs the whole path to match: exactly /report, or /problems/ and one to nine
    // digits, so /problems/12/x is not kept.
    static const std::regex kPaths(R"(/report|/problems/\d{1,9})");
    return std::regex_match(path, kPaths);
}

bool KeptForms::open(const std::string& folder, std::string& why) {
    dir_ = folder + "/qvweb-kept";
    // EEXIST is accepted so an existing folder can be reused; its type, owner and mode are checked
    // below instead.
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) {
        why = dir_ + ": " + std::strerror(errno);
        return false;
    }
    // What a form holds is its user's: the folder is the owner's alone.
    struct stat st {};
    // lstat rather than stat, so a symbolic link standing in for the folder is refused.
    if (::lstat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = dir_ + " is not a folder";
        return false;
    }
    // The owner must be this process's effective user or root, and no group or other permission
    // bit may be set.
    if ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & 077) != 0) {
        why = dir_ + " may be read or changed by others: chmod 700 it, owned by the user qvweb runs as";
        return false;
    }
    return true;
}

std::string KeptForms::fileOf(const std::string& token) const {
    // An unkeyed 16-byte hash, written as 32 hex characters; dropOld relies on that length to pass
    // over the lock file and any leftover .new file.
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return dir_ + "/" + hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<KeptForms::Stored> KeptForms::read(const std::string& file) const {
    std::ifstream in(file);
    Stored s;
    std::string end;
    // Three header lines in order: end, user (blank until claimed), path. A file missing any of
    // them, or with an unreadable end, counts as absent.
    if (!std::getline(in, end) || !std::getline(in, s.form.user) || !std::getline(in, s.form.path) ||
        !readInt(end, s.end))
        return std::nullopt;
    for (std::string line; std::getline(in, line);) {
        std::size_t tab = line.find('\t');
        // One field line without a tab or with bad hex makes the whole form unreadable, and
        // dropOld then deletes it.
        if (tab == std::string::npos) return std::nullopt;
        std::optional<std::string> v = unhex(line.substr(tab + 1));
        if (!v) return std::nullopt;
        s.form.params.emplace(line.substr(0, tab), *v);
    }
    return s;
}

bool KeptForms::write(const std::string& file, const Stored& s) const {
    std::ostringstream out;
    out << s.end << '\n' << s.form.user << '\n' << s.form.path << '\n';
    // Values are hex so that tabs and line breaks typed in a field cannot break the
    // one-field-a-line layout.
    for (const auto& [name, value] : s.form.params) out << name << '\t' << hex(value) << '\n';
    const std::string text = out.str(), fresh = file + ".new";
    int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // A short write counts as failure and close is checked too; only after both does rename
    // replace the file, so a reader never sees half a form.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(fresh.c_str(), file.c_str()) == 0;
    // On any failure the .new file is removed and the previous file, if any, stays as it was.
    if (!ok) ::unlink(fresh.c_str());
    return ok;
}

void KeptForms::dropOld(std::int64_t now, std::size_t& left) const {
    left = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "lock" || name.size() != 32) continue;
        std::optional<Stored> s = read(entry.path().string());
        // Unreadable and expired files are removed; left counts those kept, for keep's cap.
        if (!s || s->end < now) std::filesystem::remove(entry.path(), ec);
        else ++left;
    }
}

std::string KeptForms::keep(const std::string& path, const Params& params) {
    if (dir_.empty()) return "";
    unsigned char bytes[24];
    // 24 random bytes make a 48-character hex token.
    randombytes_buf(bytes, sizeof bytes);
    const std::string token = hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
    const std::int64_t now = nowSeconds();
    // end = now + 15 × 60 = now + 900 seconds; the user starts empty so that the first log-in can
    // claim the form.
    Stored s{now + std::int64_t(kLifetime.count()) * 60, {path, params, ""}};
    // erase removes every csrf entry of the multimap, not just one.
    s.form.params.erase("csrf");
    DirLock lock(dir_);
    std::size_t left = 0;
    if (!lock.held()) return "";
    dropOld(now, left);
    // Pruning runs under the lock before counting, so the cap of 200 counts only live forms.
    if (left >= kMost || !write(fileOf(token), s)) return "";
    return token;
}

bool KeptForms::claim(const std::string& token, const std::string& user) {
    if (dir_.empty() || token.empty()) return false;
    DirLock lock(dir_);
    const std::string file = fileOf(token);
    std::optional<Stored> s = lock.held() ? read(file) : std::nullopt;
    // Refused when absent, expired, or already taken by another user.
    if (!s || s->end < nowSeconds() || (!s->form.user.empty() && s->form.user != user)) return false;
    // A second claim by the same user succeeds without a write.
    if (s->form.user == user) return true;
    s->form.user = user;
    return write(file, *s);
}

std::optional<KeptForm> KeptForms::take(const std::string& token, const std::string& user) {
    if (dir_.empty() || token.empty()) return std::nullopt;
    DirLock lock(dir_);
    const std::string file = fileOf(token);
    std::optional<Stored> s = lock.held() ? read(file) : std::nullopt;
    // An unclaimed form cannot be taken: claim has to come first.
    if (!s || s->end < nowSeconds() || s->form.user.empty() || s->form.user != user) return std::nullopt;
    ::unlink(file.c_str());
    return std::move(s->form);
}

}  // namespace qv::web
