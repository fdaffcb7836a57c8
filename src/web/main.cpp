// qvweb: the web station. See web_server.h and `qvweb --help`.
#include <signal.h>
#include <sodium.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/version.h"
#include "web/auth.h"
#include "web/web_server.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << qv::web::kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::cout << "qvweb " << qv::kProjectVersion << "\n";
        return 0;
    }
    if (sodium_init() < 0) {
        std::cerr << "qvweb: the cryptography library cannot start\n";
        return 1;
    }
    if (!args.empty() && args[0] == "passwd") return qv::web::passwdCommand({args.begin() + 1, args.end()});
    qv::web::Options options;
    std::string why;
    if (!qv::web::parseOptions(args, options, why)) {
        std::cerr << "qvweb: " << why << "\n" << qv::web::kUsage;
        return 2;
    }
    // SIGINT and SIGTERM end the server between requests: the workers finish
    // what they are writing, the files close as a station's do.
    sigset_t stopSignals;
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
    std::cerr << "qvweb: serving " << options.folder << " on " << (server.tls() ? "https" : "http") << "://"
              << (options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host) << ':'
              << server.port() << "/\n";
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    server.run();
    // The server stopped for some other reason: let the waiter go too.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
