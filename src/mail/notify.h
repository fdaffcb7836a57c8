// The notify loop: reads the folder's history from where it last stopped and
// mails what people should hear of (notices.h) through the relay.
//
// Where it stopped is kept in QVMAIL.POS in the folder, a side file of its
// own: the history offset of the entry being told and how many of its
// notices are done. It is rewritten (one write of one small block) after
// each message the relay accepted, and after each notice skipped, never
// before: a notify killed at any moment starts again with the first message
// the relay had not accepted. Only a kill in the instant between the relay's
// answer and that write sends that one message again. The file is also the
// lock that keeps a second notify off the same folder.
//
// An entry is told only once its change is settled: the log's header shows
// no change under way after the entry was read, and the entry is still there
// when the history is read again (a change that failed has its entry taken
// back before its header is restored). A save never waits for mail, and a
// relay that is down only delays the mails: each is tried again after a
// wait that grows from 1 s to --retry-max.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mail/addresses.h"
#include "mail/relay.h"

namespace qv::mail {

inline constexpr const char* kPositionFileName = "QVMAIL.POS";

struct NotifyOptions {
    RelaySettings relay;
    std::string from;
    std::string addressesFile;
    bool follow = false;         // else once
    double pollSeconds = 2;      // --follow: how often the history is looked at
    int retryMaxSeconds = 300;   // the longest wait between tries
    int onceTries = 5;           // --once: tries of a message before giving up for now
};

// The option names notify takes (each with a value), for qvtool and qvweb.
// --smtp URL --from ADDRESS --addresses FILE [--smtp-user USER]
// [--smtp-password-file FILE | --smtp-password-env NAME] [--starttls MODE]
// [--smtp-ca FILE] [--poll SECONDS] [--retry-max SECONDS]
const std::vector<std::string>& notifyOptionNames();
// The options given (name → value) as NotifyOptions; the password is read
// from its file or environment variable here. False with the reason.
bool notifyOptionsFrom(const std::map<std::string, std::string, std::less<>>& given, NotifyOptions& out,
                       std::string& why);

class Notifier {
public:
    // `say` gets one line for each message sent, each name skipped and each
    // relay failure; never the password.
    Notifier(std::string folder, NotifyOptions options, std::function<void(const std::string&)> say);
    ~Notifier();
    // Reads the address file, readies the relay and takes the position
    // file's lock. False with the reason.
    bool start(std::string& why);

    enum class Ended {
        Done,      // --once: everything told; --follow: stopped
        TryLater,  // --once: the relay kept failing; what is left waits for the next run
        Failed,    // the history or the position file cannot be used
    };
    // --once: tells what the history holds now and returns. --follow: goes
    // on until `stop` is set (checked at least every 200 ms).
    Ended run(const std::atomic<bool>& stop);

    int sent() const { return sent_; }
    int skipped() const { return skipped_; }
    const std::string& failure() const { return failure_; }

private:
    struct State;
    bool round(const std::atomic<bool>& stop, bool& relayGaveUp);
    bool deliver(const std::string& to, const std::string& message, const std::atomic<bool>& stop, bool& gaveUp,
                 SendResult& last);
    bool savePosition();
    bool wait(double seconds, const std::atomic<bool>& stop);

    std::string folder_;
    NotifyOptions options_;
    std::function<void(const std::string&)> say_;
    AddressBook addresses_;
    std::unique_ptr<Relay> relay_;
    std::unique_ptr<State> state_;
    int sent_ = 0, skipped_ = 0;
    std::string failure_;
};

// The notify loop beside another program (qvweb --notify): its options taken
// out of that program's command line, and the loop (--follow) on a thread
// of its own.
//
// takeNotifyArguments removes "--notify" and the notify options that follow
// it from `args`, leaving the rest for the program; `out` is empty when
// there was no "--notify". False with the reason.
bool takeNotifyArguments(std::vector<std::string>& args, std::optional<NotifyOptions>& out, std::string& why);

class NotifyService {
public:
    ~NotifyService() { stop(); }
    // Starts the loop on the folder; false with the reason.
    bool start(const std::string& folder, NotifyOptions options, std::function<void(const std::string&)> say,
               std::string& why);
    // Stops it (within a fraction of a second, or once the message being
    // handed to the relay is answered) and waits for it.
    void stop();

private:
    std::unique_ptr<Notifier> notifier_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qv::mail
