/*
 * Runs the notify loop. start loads the addresses, readies a relay, locks and reads the position
 * file, and opens the priority levels; run then calls round once or over and over. Each round
 * reads the history, checks that the log is settled, and reads it again. It turns each untold
 * entry into notices with noticesOf and hands each message to deliver, which retries the relay.
 * The position (history identity, entry offset, notices done) lives in State and is written back
 * by savePosition after every notice. takeNotifyArguments and NotifyService let another program
 * run the loop on its own thread.
 */
#include "mail/notify.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/picture.h"
#include "data/errors.h"
#include "data/history.h"
#include "data/record_file.h"
#include "mail/message.h"
#include "mail/notices.h"

namespace qv::mail {
namespace {

// The position file is one block of this size: savePosition pads the text with spaces and ends it
// with a newline, and start reads at most this much.
constexpr std::size_t kPositionBytes = 128;

// A history is known by the date and time of its leading Start entry. A different value, or "none"
// when there is no such entry, tells round that the history was started anew and must be told from
// offset 0.
std::string identityOf(const data::HistoryFile& h) {
    if (h.entries.empty() || h.entries.front().kind != data::HistoryEntry::Start) return "none";
    const data::HistoryEntry& s = h.entries.front();
    return std::to_string(s.date) + "-" + std::to_string(s.time);
}

// Compares an entry from round's first read with the one at the same offset on the second read;
// any field that differs means the entry was replaced, and round stops telling there.
bool sameEntry(const data::HistoryEntry& a, const data::HistoryEntry& b) {
    return a.offset == b.offset && a.kind == b.kind && a.file == b.file && a.op == b.op && a.record == b.record &&
           a.counterBefore == b.counterBefore && a.counterAfter == b.counterAfter && a.date == b.date &&
           a.time == b.time;
}

// The reason as it appears in the lines round passes to say_.
const char* whyText(Notice::Why w) {
    switch (w) {
        case Notice::Reported: return "reported";
        case Notice::Assigned: return "assigned";
        case Notice::Closed: return "closed";
        case Notice::Changed: return "changed";
        case Notice::Replied: return "replied to by mail";
    }
    return "";
}

std::string hostName() {
    char b[256] = {};
    // One byte less than the buffer is given, so the name always ends at the zeroed last byte. A
    // failure or an empty name falls back to localhost, which becomes the domain of each
    // Message-ID.
    if (::gethostname(b, sizeof b - 1) != 0 || !*b) return "localhost";
    return b;
}

std::string problemText(std::int32_t n) {
    std::string s = formatValue(kProblemNumberPicture, n);
    // Drops the leading spaces the picture pads with; a text of spaces only is kept whole.
    return s.substr(s.find_first_not_of(' ') == std::string::npos ? 0 : s.find_first_not_of(' '));
}

}  // namespace

// The position, its file, and the priority levels' descriptions.
struct Notifier::State {
    // The open position file. Its lock lasts while it is open, so closing it in the destructor
    // lets another notify in.
    int fd = -1;
    // identityOf the history the saved position belongs to.
    std::string identity = "none";
    std::uint64_t entry = 0;  // entries before this offset are told
    int sent = 0;             // of the entry at `entry`, the notices done
    bool known = false;       // the file held a position
    // The history file as the last round that left nothing to tell saw it
    // (size, change time, inode): while it is so, nothing is read.
    struct stat quiet{};
    // Set only when round's stat succeeded; until then every round reads the history.
    bool quietKnown = false;
    SystemClock clock;
    // Shared by every priority lookup in round. It is null when the levels cannot be read, and
    // then every priority text is empty.
    std::unique_ptr<data::QvPriFile> pri;
    ~State() {
        if (fd >= 0) ::close(fd);
    }
};

const std::vector<std::string>& notifyOptionNames() {
    static const std::vector<std::string> names = {
        "--smtp",    "--from",           "--addresses", "--smtp-user", "--smtp-password-file", "--smtp-password-env",
        "--starttls", "--smtp-ca",       "--poll",      "--retry-max"};
    return names;
}

bool notifyOptionsFrom(const std::map<std::string, std::string, std::less<>>& given, NotifyOptions& out,
                       std::string& why) {
    auto get = [&](const char* name) -> const std::string* {
        auto it = given.find(name);
        return it == given.end() ? nullptr : &it->second;
    };
    for (const char* required : {"--smtp", "--from", "--addresses"})
        if (!get(required)) {
            why = std::string(required) + " is required";
            return false;
        }
    out.relay.url = *get("--smtp");
    out.from = *get("--from");
    out.addressesFile = *get("--addresses");
    if (!plausibleAddress(out.from)) {
        why = "--from takes one address (helpdesk@example.com), not " + out.from;
        return false;
    }
    if (const std::string* u = get("--smtp-user")) out.relay.user = *u;
    if (const std::string* t = get("--starttls")) out.relay.starttls = *t;
    if (const std::string* ca = get("--smtp-ca")) out.relay.caFile = *ca;
    const std::string* file = get("--smtp-password-file");
    const std::string* env = get("--smtp-password-env");
    if (file && env) {
        why = "give --smtp-password-file or --smtp-password-env, not both";
        return false;
    }
    if ((file || env) && out.relay.user.empty()) {
        why = "a password needs --smtp-user";
        return false;
    }
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            why = *file + ": cannot be read";
            return false;
        }
        // Only the first line of the file is the password; the CR of a CRLF line end is dropped.
        std::getline(in, out.relay.password);
        if (!out.relay.password.empty() && out.relay.password.back() == '\r') out.relay.password.pop_back();
    }
    if (env) {
        const char* v = std::getenv(env->c_str());
        if (!v) {
            why = "the environment variable " + *env + " is not set";
            return false;
        }
        out.relay.password = v;
    }
    // Accepts a plain number from low to 86400. An empty value, trailing text such as "5s", a NaN
    // (which fails d >= low) or a value out of range is refused; an absent option keeps its
    // default.
    auto seconds = [&](const char* name, double low, double& value) {
        const std::string* v = get(name);
        if (!v) return true;
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        if (v->empty() || *end || !(d >= low) || d > 86400) {
            why = std::string(name) + " takes a number of seconds, not " + *v;
            return false;
        }
        value = d;
        return true;
    };
    double retry = out.retryMaxSeconds;
    if (!seconds("--poll", 0.05, out.pollSeconds) || !seconds("--retry-max", 1, retry)) return false;
    // The retry ceiling is whole seconds, truncated: "2.9" gives 2.
    out.retryMaxSeconds = int(retry);
    return true;
}

Notifier::Notifier(std::string folder, NotifyOptions options, std::function<void(const std::string&)> say)
    : folder_(std::move(folder)), options_(std::move(options)), say_(std::move(say)), state_(new State) {}

Notifier::~Notifier() = default;

bool Notifier::start(std::string& why) {
    ::signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored just above, a sendmail program that closes its input early gives a
    // failed write and an exit status instead of ending this process.
    if (!addresses_.load(options_.addressesFile, why)) return false;
    relay_ = makeRelay(options_.relay, why);
    if (!relay_) return false;
    struct stat st{};
    if (::stat((folder_ + "/QVLOG.DAT").c_str(), &st) != 0) {
        why = folder_ + " holds no problem log (QVLOG.DAT)";
        return false;
    }
    State& s = *state_;
    const std::string path = folder_ + "/" + kPositionFileName;
    // Created if missing. O_CLOEXEC keeps the descriptor, and with it the lock, out of spawned
    // sendmail programs.
    s.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (s.fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_len = 1;
    // An open-file-description lock on the first byte, taken without waiting: a second notify
    // fails at once, and the lock goes with the descriptor.
    if (::fcntl(s.fd, F_OFD_SETLK, &l) != 0) {
        why = "another notify works on " + folder_ + " (" + path + " is locked)";
        return false;
    }
    char buf[kPositionBytes + 1] = {};
    // An empty file or a failed read counts as a first run. Anything else must parse as
    // savePosition writes it: "QVMAIL 1 <identity> 4096 2" plus padding means entries before
    // offset 4096 are told, and two notices of the entry at 4096 are done.
    const ssize_t n = ::pread(s.fd, buf, kPositionBytes, 0);
    if (n > 0) {
        char identity[64] = {};
        unsigned long long entry = 0;
        int sent = 0;
        if (std::sscanf(buf, "QVMAIL 1 %63s %llu %d", identity, &entry, &sent) != 3 || sent < 0) {
            why = path + " is not notify's position file";
            return false;
        }
        s.identity = identity;
        s.entry = entry;
        s.sent = sent;
        s.known = true;
    } else {
        // A first run tells what happens from now on: the changes the
        // history already holds are not mailed.
        const data::HistoryFile h = data::readHistoryFile(folder_);
        s.identity = identityOf(h);
        // The position becomes the history's size, so every entry already there lies before it; a
        // missing or foreign history starts at 0.
        s.entry = h.exists && h.signatureOk ? h.size : 0;
        s.sent = 0;
        if (!savePosition()) {
            why = path + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        s.known = true;
        if (h.exists && !h.entries.empty())
            say_("starting at the end of the history: the changes made before now are not mailed");
    }
    // The priority file is opened shared. A fault or error here is reported once, and the run goes
    // on without priority texts.
    s.pri = std::make_unique<data::QvPriFile>(folder_, s.clock);
    s.pri->share();
    if (std::optional<data::Result> fault = s.pri->takeFault()) say_("QVPRI: " + data::formatReport(*fault));
    if (s.pri->errorCode() != 0) {
        say_("the priority levels cannot be read (" + s.pri->error() + "): mails show no priority text");
        s.pri.reset();
    }
    return true;
}

bool Notifier::savePosition() {
    State& s = *state_;
    char buf[kPositionBytes];
    std::memset(buf, ' ', sizeof buf);
    const int n = std::snprintf(buf, sizeof buf, "QVMAIL 1 %s %llu %d", s.identity.c_str(),
                                static_cast<unsigned long long>(s.entry), s.sent);
    // snprintf ends its text with a NUL at n; replacing it with a space keeps the block all text
    // up to the final newline. The single pwrite at offset 0 replaces the whole block, so a
    // shorter number leaves no stale digits behind.
    buf[n] = ' ';
    buf[kPositionBytes - 1] = '\n';
    return ::pwrite(s.fd, buf, sizeof buf, 0) == ssize_t(sizeof buf);
}

// Sleeps in slices of at most 200 ms so that a set stop is seen soon. Returns false when stopped;
// a zero or negative wait only checks stop.
bool Notifier::wait(double seconds, const std::atomic<bool>& stop) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (stop) return false;
        std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
            until - std::chrono::steady_clock::now(), std::chrono::milliseconds(200)));
    }
    return !stop;
}

bool Notifier::deliver(const std::string& to, const std::string& message, const std::atomic<bool>& stop,
                       bool& gaveUp, SendResult& last) {
    // True once the relay answers for good (Accepted or Refused), with the answer in last. On
    // TryLater a once run gives up after onceTries tries and sets gaveUp. A follow run keeps
    // trying, doubling the pause up to retryMaxSeconds: with 300 the pauses are 1, 2, 4, …, 128,
    // 256, 300, 300 s. False also when stop is set during a pause, with gaveUp left false.
    double pause = 1;
    for (int tries = 1;; ++tries) {
        last = relay_->send(options_.from, to, message);
        if (last.kind != SendResult::TryLater) return true;
        if (!options_.follow && tries >= options_.onceTries) {
            say_("the relay failed " + std::to_string(tries) + " times (" + last.text +
                 "): the rest waits for the next run");
            gaveUp = true;
            return false;
        }
        say_("the relay failed (" + last.text + "); trying again in " + std::to_string(int(pause)) + " s");
        if (!wait(pause, stop)) return false;
        pause = std::min<double>(pause * 2, options_.retryMaxSeconds);
    }
}

// One look at the history: false when the run must end (`relayGaveUp`, a
// stop, or a failure in failure_).
bool Notifier::round(const std::atomic<bool>& stop, bool& relayGaveUp) {
    State& s = *state_;
    struct stat now{};
    // The stat is taken before the history is read. If it matches what a quiet round saved (size,
    // inode, modification time), nothing was appended and the read is skipped.
    const bool statted = ::stat((folder_ + "/" + data::kHistoryFileName).c_str(), &now) == 0;
    if (statted && s.quietKnown && now.st_size == s.quiet.st_size && now.st_ino == s.quiet.st_ino &&
        now.st_mtim.tv_sec == s.quiet.st_mtim.tv_sec && now.st_mtim.tv_nsec == s.quiet.st_mtim.tv_nsec)
        return true;
    s.quietKnown = false;
    data::HistoryFile first = data::readHistoryFile(folder_);
    // No history yet: nothing to tell, and quiet stays unknown so the next round looks again.
    if (!first.exists) return true;
    if (!first.signatureOk) {
        failure_ = folder_ + "/" + data::kHistoryFileName + " is not a history file";
        return false;
    }
    const std::string identity = identityOf(first);
    // A new identity, or a position past the end of the file, means the history was replaced or
    // cut. For example size 1000 with a saved entry of 1002 resets, while 1001 is allowed. Telling
    // then restarts at offset 0, and that position is saved before anything is sent.
    if (identity != s.identity || first.size + 1 < s.entry) {
        if (s.identity != "none")
            say_("the history was started anew: telling its changes from its start");
        s.identity = identity;
        s.entry = 0;
        s.sent = 0;
        if (!savePosition()) {
            failure_ = std::string(kPositionFileName) + ": " + std::strerror(errno);
            return false;
        }
    }
    bool pending = false;
    // An entry is pending when it lies at or past the position, the first entry not fully told.
    for (const data::HistoryEntry& e : first.entries) pending |= e.offset >= s.entry;
    if (!pending) {
        // Read after the stat: a change appended since shows a newer file.
        s.quiet = now;
        s.quietKnown = statted;
        return true;
    }
    // Settled: no change of the log under way once the entries were read,
    // and each still there on a second read.
    if (data::changeCounterNow(folder_, "QVLOG") < 0) return true;
    const data::HistoryFile h = data::readHistoryFile(folder_);
    std::size_t at = 0;
    // Walks the pending entries of the first read and finds each by offset in the second. The
    // first one missing or different stops the walk, leaving it and all later entries for a later
    // round.
    for (const data::HistoryEntry& e : first.entries) {
        if (e.offset < s.entry) continue;
        while (at < h.entries.size() && h.entries[at].offset < e.offset) ++at;
        if (at == h.entries.size() || !sameEntry(h.entries[at], e)) break;
        const data::HistoryEntry& entry = h.entries[at];
        // Looks up the level's description through the shared priority record and reports any
        // fault; a lookup that fails gives an empty text.
        auto priority = [&](std::int32_t level) -> std::string {
            if (!s.pri) return "";
            s.pri->clear();
            s.pri->rec.Priority = level;
            s.pri->get(data::QVPRecord::PriorityKey);
            if (std::optional<data::Result> fault = s.pri->takeFault()) say_("QVPRI: " + data::formatReport(*fault));
            return s.pri->errorCode() == 0 ? std::string(s.pri->rec.Description.trimmed()) : std::string();
        };
        const std::vector<Notice> notices = noticesOf(entry, h, addresses_, priority);
        // Only the entry the position points at resumes part way: with s.sent at 2, its first two
        // notices are not sent again.
        const int startAt = entry.offset == s.entry ? s.sent : 0;
        for (int i = startAt; i < int(notices.size()); ++i) {
            const Notice& n = notices[std::size_t(i)];
            const std::string what = "problem " + problemText(n.problem) + " (" + whyText(n.why) + ")";
            if (n.toAddress.empty()) {
                ++skipped_;
                say_("no address for " + (n.toName.empty() ? std::string("(no name)") : n.toName) + ": " + what +
                     " not mailed");
            } else {
                // The Message-ID is built from the history identity, the entry offset and the
                // notice's index, so a message sent again after a restart carries the same ID.
                Outgoing m{options_.from, n.toName, n.toAddress, n.subject, n.body,
                           "qvlog." + s.identity + "." + std::to_string(entry.offset) + "." + std::to_string(i) + "@" +
                               hostName()};
                SendResult r;
                // A relay that gives no final answer ends the round here, with the saved position
                // still before this notice, so it is the first one sent next time.
                if (!deliver(n.toAddress, composeMessage(m, relay_->crlf()), stop, relayGaveUp, r)) return false;
                if (r.kind == SendResult::Accepted) {
                    ++sent_;
                    say_("mailed " + n.toAddress + ": " + what);
                } else {
                    ++skipped_;
                    say_("the relay refuses " + n.toAddress + " (" + r.text + "): " + what + " not mailed");
                }
            }
            // Saved after each notice alike, whether it was sent, refused or had no address,
            // counting how many of this entry's notices are done.
            s.entry = entry.offset;
            s.sent = i + 1;
            if (!savePosition()) {
                failure_ = std::string(kPositionFileName) + ": " + std::strerror(errno);
                return false;
            }
        }
        // offset + 1 marks the whole entry told, since the next entry's offset is larger. An entry
        // with no notices is saved by the final write rather than one of its own.
        s.entry = entry.offset + 1;
        s.sent = 0;
        if (!notices.empty() && !savePosition()) {
            failure_ = std::string(kPositionFileName) + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!savePosition()) {
        failure_ = std::string(kPositionFileName) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

Notifier::Ended Notifier::run(const std::atomic<bool>& stop) {
    // Once mode runs up to 100 rounds 0.1 s apart. A round can leave entries untold when a change
    // was under way or an entry differed between reads. So the history is read again each time,
    // and the run ends Done only when no entry lies at or past the position.
    if (!options_.follow) {
        // Once: what the history holds now, waiting up to 10 s for a change
        // under way to settle.
        for (int tries = 0; tries < 100; ++tries) {
            bool gaveUp = false;
            // The relay giving up maps to TryLater, a stop to Done, and any other failure to
            // Failed, with its reason in failure_.
            if (!round(stop, gaveUp)) return gaveUp ? Ended::TryLater : stop ? Ended::Done : Ended::Failed;
            const data::HistoryFile h = data::readHistoryFile(folder_);
            bool left = false;
            for (const data::HistoryEntry& e : h.entries) left |= e.offset >= state_->entry;
            if (!left) return Ended::Done;
            if (!wait(0.1, stop)) return Ended::Done;
        }
        failure_ = "a change of the problem log stayed under way for 10 s: its mail waits for the next run";
        return Ended::TryLater;
    }
    while (!stop) {
        bool gaveUp = false;
        // In follow mode deliver never gives up, so a false round not caused by a stop is always a
        // failure kept in failure_; the retry waits at least 10 s, however short the poll.
        if (!round(stop, gaveUp) && !stop) {
            // The history or the position file failed: said, and tried again.
            say_(failure_);
            if (!wait(std::max(options_.pollSeconds, 10.0), stop)) break;
            continue;
        }
        if (!wait(options_.pollSeconds, stop)) break;
    }
    return Ended::Done;
}

bool takeNotifyArguments(std::vector<std::string>& args, std::optional<NotifyOptions>& out, std::string& why) {
    out.reset();
    // Only the first "--notify" counts. The tokens after it are taken as name and value pairs
    // while each name is a notify option; the first other token ends them and is left for the
    // program.
    auto at = std::find(args.begin(), args.end(), "--notify");
    if (at == args.end()) return true;
    const std::vector<std::string>& names = notifyOptionNames();
    std::map<std::string, std::string, std::less<>> given;
    auto end = at + 1;
    while (end != args.end() && std::find(names.begin(), names.end(), *end) != names.end()) {
        if (end + 1 == args.end()) {
            why = *end + " needs a value";
            return false;
        }
        if (given.count(*end)) {
            why = *end + " given twice";
            return false;
        }
        given[*end] = *(end + 1);
        end += 2;
    }
    // The pairs are removed before they are checked, so a false return after this point leaves
    // args without them.
    args.erase(at, end);
    NotifyOptions o;
    if (!notifyOptionsFrom(given, o, why)) {
        why = "--notify: " + why;
        return false;
    }
    // Taken from another program's command line, the loop always follows.
    o.follow = true;
    out = std::move(o);
    return true;
}

bool NotifyService::start(const std::string& folder, NotifyOptions options,
                          std::function<void(const std::string&)> say, std::string& why) {
    options.follow = true;
    notifier_ = std::make_unique<Notifier>(folder, std::move(options), say);
    // A failed start drops the notifier, so no thread is made and no lock is held.
    if (!notifier_->start(why)) {
        notifier_.reset();
        return false;
    }
    stop_ = false;
    // stop_ is cleared first so that a stop from an earlier run does not end this one at once. The
    // loop's lines and its final failure are handed to say on this thread.
    thread_ = std::thread([this, say] {
        if (notifier_->run(stop_) == Notifier::Ended::Failed) say("stopped: " + notifier_->failure());
    });
    return true;
}

void NotifyService::stop() {
    // wait sees the flag within 200 ms, or once the relay answers the message being handed over;
    // join then waits for the thread to end.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace qv::mail
