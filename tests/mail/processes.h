// Programs the mail tests run: qvtool, and the test relay (relay.py, a real
// SMTP server on a loopback port, started with Debian's python3 and its
// aiosmtpd).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qv::mail::test {

// Starts `args` with standard input from `in` ("" for none) and both outputs
// appended to `out`; files may not grow past `fileLimit` bytes when it is
// set (a full disk). It is killed when the test's process dies.
inline pid_t startProcess(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                          long fileLimit = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // A test that dies leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    if (fileLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        struct rlimit rl{rlim_t(fileLimit), rlim_t(fileLimit)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The exit status once it ended; -1 after `seconds` (the process is killed)
// or when a signal ended it.
inline int waitProcess(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether `ready` comes true within `seconds`, asked every 20 ms.
inline bool eventually(const std::function<bool()>& ready, double seconds = 30) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string fileText(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test relay in a folder of its own: each message it accepts is a file.
class TestRelay {
public:
    // Empty when the relay can run here; else why not (the test is skipped).
    static std::string missing() {
        if (::access("/usr/bin/python3", X_OK) != 0) return "/usr/bin/python3 is missing";
        if (std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
            return "python3-aiosmtpd is not installed (scripts/bootstrap servers)";
        return "";
    }
    // Starts it; false when it did not serve within 20 s.
    bool start(const std::string& folder, std::vector<std::string> extra = {}) {
        folder_ = folder;
        std::filesystem::create_directories(folder_);
        std::vector<std::string> args = {"/usr/bin/python3", RELAY_PY, folder_ + "/port", folder_};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = startProcess(args, "", folder_ + "/relay.log");
        if (!eventually([&] { return std::filesystem::exists(folder_ + "/port"); }, 20)) return false;
        port_ = std::stoi(fileText(folder_ + "/port"));
        return true;
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (waitProcess(pid_, 10) < 0) ::waitpid(pid_, nullptr, WNOHANG);
        pid_ = -1;
    }
    ~TestRelay() { stop(); }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
    // The messages accepted, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            if (e.path().extension() == ".eml") names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> out;
        for (const std::string& n : names) out.push_back(fileText(n));
        return out;
    }
    bool has(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace qv::mail::test
