// qvtool notify and qvtool mail-in (src/mail), or, in a qvtool built
// without the mail libraries, a line that says so.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "tools/command.h"

#ifdef QV_MAIL
#include <atomic>

#include "base/clock.h"
#include "mail/mail_in.h"
#include "mail/notify.h"
#endif

namespace qv::tool {

#ifndef QV_MAIL

namespace {
// Stands in for both mail commands and always fails with kFault, so scripts can tell the command
// did not run.
int notBuilt(const Invocation& inv, const char* what) {
    inv.err << "qvtool: " << what
            << " is not built: this qvtool was built without the mail libraries "
               "(scripts/bootstrap mail installs them)\n";
    return kFault;
}
}  // namespace

int runNotify(const Invocation& inv) { return notBuilt(inv, "notify"); }
int runMailIn(const Invocation& inv) { return notBuilt(inv, "mail-in"); }

#else

namespace {
std::atomic<bool> stopRequested{false};
// The handler only stores into the atomic flag. The flag is handed to run() below, which is how a
// signal reaches the notifier.
extern "C" void requestStop(int) { stopRequested = true; }
}  // namespace

int runNotify(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    // --once and --follow are kept out of the map passed to notifyOptionsFrom. They are handled
    // here: --once counts only for this exclusion check, and only --follow changes the mode.
    if (inv.option("--once") && inv.option("--follow")) return usageError(inv, "give --once or --follow, not both");
    mail::NotifyOptions options;
    std::map<std::string, std::string, std::less<>> given;
    for (const auto& [name, value] : inv.options)
        if (name != "--once" && name != "--follow") given[name] = value;
    std::string why;
    if (!mail::notifyOptionsFrom(given, options, why)) return usageError(inv, why);
    // follow is set after notifyOptionsFrom, so it is decided only by the presence of --follow.
    options.follow = inv.option("--follow") != nullptr;
    if (!requireFolder(inv, dir)) return kUsage;
    // Each line the notifier reports goes to standard output with a "notify: " prefix. std::endl
    // flushes it at once, which matters while --follow keeps the command running.
    mail::Notifier notifier(dir, options, [&](const std::string& line) { inv.out << "notify: " << line << std::endl; });
    if (!notifier.start(why)) {
        inv.err << "qvtool: " << why << "\n";
        return kFault;
    }
    // The flag is cleared before the handlers are installed, so a stop left from an earlier call
    // in the same process cannot end this run at once.
    stopRequested = false;
    // The value-initialized sigaction has an empty mask and no flags, so SA_RESTART is not set.
    struct sigaction sa{};
    sa.sa_handler = requestStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const mail::Notifier::Ended ended = notifier.run(stopRequested);
    // The sent and skipped counts are printed however the run ended, before the exit code is
    // chosen.
    inv.out << "notify: " << notifier.sent() << " mailed, " << notifier.skipped() << " not mailed (no address)"
            << std::endl;
    switch (ended) {
        case mail::Notifier::Ended::Done: return kSuccess;
        case mail::Notifier::Ended::TryLater:
            // A TryLater end may carry no failure text. In that case only the temporary-failure
            // exit code reports it.
            if (!notifier.failure().empty()) inv.err << "qvtool: " << notifier.failure() << "\n";
            return mail::kExitTempFail;
        case mail::Notifier::Ended::Failed:
            inv.err << "qvtool: " << notifier.failure() << "\n";
            return kFault;
    }
    // Reached only if run() returns a value outside the three enumerators.
    return kFault;
}

int runMailIn(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    mail::MailInSettings settings;
    if (const std::string* p = inv.option("--priority")) {
        char* end = nullptr;
        const long v = std::strtol(p->c_str(), &end, 10);
        // strtol must use the whole text: an empty value, or any character left over as in "5x",
        // is refused, and so is anything outside 0 to 999.
        if (p->empty() || *end || v < 0 || v > 999) return usageError(inv, "--priority takes a level 0 to 999, not " + *p);
        settings.priority = std::int32_t(v);
    }
    if (const std::string* d = inv.option("--dept")) settings.dept = *d;
    if (const std::string* a = inv.option("--assign")) settings.assign = *a;
    mail::AddressBook addresses;
    if (const std::string* f = inv.option("--addresses")) {
        std::string why;
        if (!addresses.load(*f, why)) {
            inv.err << "qvtool: " << why << "\n";
            return mail::kExitConfig;
        }
        // The settings point at the address book only once it has loaded. The book lives on this
        // stack frame until storeMail returns.
        settings.addresses = &addresses;
    }
    // The whole message first: nothing is stored from a message cut short.
    std::string bytes;
    {
        char buf[65536];
        // read() is false for the last, partial chunk at end of input, so the gcount() test is
        // what keeps that chunk.
        while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
            bytes.append(buf, std::size_t(std::cin.gcount()));
            // Reading stops after the first chunk that takes the total over kMaxMessageBytes. The
            // text handed on can then be up to one buffer (65536 bytes) past the limit.
            if (bytes.size() > mail::kMaxMessageBytes) break;
        }
        // Only bad() is an error here: end of input sets eof and fail, which is the normal way
        // this loop ends.
        if (std::cin.bad()) {
            inv.err << "qvtool: the message could not be read from standard input\n";
            return mail::kExitTempFail;
        }
    }
    mail::ParsedMail parsed;
    std::string why;
    if (!mail::parseMail(bytes, parsed, why)) {
        inv.err << "qvtool: " << why << "\n";
        return mail::kExitDataErr;
    }
    SystemClock clock;
    const mail::MailInResult r = mail::storeMail(dir, parsed, settings, clock);
    if (!r.message.empty()) inv.err << "qvtool: " << r.message << "\n";
    // The stored problem's number goes to standard output only on kExitDone. A message, when there
    // is one, goes to standard error whatever the exit code.
    if (r.exit == mail::kExitDone) inv.out << r.number << "\n";
    return r.exit;
}

#endif

}  // namespace qv::tool
