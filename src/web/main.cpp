// qvweb: the web station. See web_server.h and `qvweb --help`.
#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/version.h"
#include "web/auth.h"
#include "web/web_server.h"
#ifdef QV_MAIL
#include "mail/notify.h"
#endif

// The notify loop inside the station (src/mail/notify.h): its options follow
// --notify and are notify's own.
static const char* const kNotifyUsage =
    "\n"
    "  --notify --smtp URL --from ADDRESS --addresses FILE [notify's options]\n"
    "                      mails what the folder's history tells, as\n"
    "                      qvtool notify --follow does (see qvtool(1))\n";

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help or -h counts only as the first argument; the web usage is printed, followed by the
    // notify usage above.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << qv::web::kUsage << kNotifyUsage;
        return 0;
    }
    // --version is answered only when it is the only argument; otherwise the argument list goes on
    // to the checks below.
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "qvweb " << qv::kProjectVersion << "\n";
        return 0;
    }
    // The library starts before anything else that may use it, the passwd subcommand included. A
    // failure here exits with 1, while bad arguments below exit with 2.
    if (sodium_init() < 0) {
        std::cerr << "qvweb: the cryptography library cannot start\n";
        return 1;
    }
    // passwd receives every argument after its name, and its return value becomes the exit status;
    // no server starts.
    if (!args.empty() && args[0] == "passwd") return qv::web::passwdCommand({args.begin() + 1, args.end()});
    qv::web::Options options;
    std::string why;
#ifdef QV_MAIL
    std::optional<qv::mail::NotifyOptions> notifyOptions;
    // Notify's arguments are handled before parseOptions sees the list; notifyOptions stays empty
    // when --notify is not given.
    if (!qv::mail::takeNotifyArguments(args, notifyOptions, why)) {
        std::cerr << "qvweb: " << why << "\n";
        return 2;
    }
#else
    // A build without mail still recognises --notify, so asking for it fails with its own reason.
    if (std::find(args.begin(), args.end(), "--notify") != args.end()) {
        std::cerr << "qvweb: --notify is not built: qvweb was built without the mail libraries\n";
        return 2;
    }
#endif
    if (!qv::web::parseOptions(args, options, why)) {
        std::cerr << "qvweb: " << why << "\n" << qv::web::kUsage;
        return 2;
    }
    // SIGINT and SIGTERM end the server between requests: the workers finish
    // what they are writing, the files close as a station's do.
    sigset_t stopSignals;
    // The mask is set before the server starts, so every thread it creates inherits it and the two
    // signals reach only the sigwait below. Ignoring SIGPIPE turns a write to a closed connection
    // into an error return instead of the end of the process.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    qv::SystemClock clock;
    qv::web::WebServer server(options, clock);
    if (!server.start(why)) {
        std::cerr << "qvweb: " << why << "\n";
        return 1;
    }
    // The start and the stop each leave a line on the error output.
    server.report("serving " + options.folder + " on " + (server.tls() ? "https" : "http") + "://" +
                  (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) + ':' +
                  std::to_string(server.port()) + "/ with " + std::to_string(options.workers) + " workers, " +
                  (options.users.empty() ? "no users file (one local user)" : "users from " + options.users));
#ifdef QV_MAIL
    qv::mail::NotifyService notify;
    // If notify cannot start, the server that is already running is stopped before exiting with 1.
    if (notifyOptions &&
        !notify.start(options.folder, *notifyOptions, [&server](const std::string& l) { server.report("notify: " + l); },
                      why)) {
        std::cerr << "qvweb: --notify: " << why << "\n";
        server.stop();
        return 1;
    }
#endif
    // stoppedBy stays 0 unless sigwait delivers a signal. Either way the waiter stops the server,
    // which makes run return.
    std::atomic<int> stoppedBy{0};
    std::thread waiter([&] {
        int sig = 0;
        if (sigwait(&stopSignals, &sig) == 0) stoppedBy = sig;
        server.stop();
    });
    server.run();
    const int sig = stoppedBy.load();
    // The server stopped for some other reason: let the waiter go too.
    if (sig == 0) pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
#ifdef QV_MAIL
    notify.stop();
#endif
    // Both endings exit with 0; only the reported line differs.
    if (sig == SIGTERM || sig == SIGINT) {
        server.report(std::string("stopped by ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT") + " (" + options.folder + ")");
        return 0;
    }
    server.report("stopped: the server ended without a stop signal (" + options.folder + ")");
    return 0;
}
