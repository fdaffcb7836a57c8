/*
 * Provides the two ways a message reaches a relay: SmtpRelay speaks SMTP through libcurl, and
 * SendmailRelay pipes the message into a local sendmail program. makeRelay picks one from the
 * --smtp URL after checking the settings. Each send answers Accepted, Refused (this recipient
 * only, for good) or TryLater (a failure that may hold for every message), which the notify loop
 * turns into retries or a skipped notice.
 */
#include "mail/relay.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace qv::mail {
namespace {

class SmtpRelay final : public Relay {
public:
    explicit SmtpRelay(RelaySettings s) : s_(std::move(s)) {
        // libcurl's global setup runs once per process, however many relays are made; the easy
        // handle is kept and reused for every send.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl_ = curl_easy_init();
    }
    ~SmtpRelay() override {
        if (curl_) curl_easy_cleanup(curl_);
    }
    // SMTP needs CRLF line ends, so messages for this relay are composed with them.
    bool crlf() const override { return true; }

    SendResult send(const std::string& from, const std::string& to, const std::string& message) override {
        SendResult r;
        if (!curl_) return {SendResult::TryLater, "the SMTP library could not start"};
        // The reset clears every option a previous send set, so each send sets its own.
        curl_easy_reset(curl_);
        Reading reading{message, 0};
        char error[CURL_ERROR_SIZE] = {};
        const std::string mailFrom = "<" + from + ">";
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
        curl_easy_setopt(curl_, CURLOPT_URL, s_.url.c_str());
        curl_easy_setopt(curl_, CURLOPT_MAIL_FROM, mailFrom.c_str());
        curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, rcpt);
        // The body is uploaded through read, which copies from reading until the whole message is
        // gone.
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &SmtpRelay::read);
        curl_easy_setopt(curl_, CURLOPT_READDATA, &reading);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
        curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
        // NOSIGNAL keeps libcurl from using signals, as a program running the loop on its own
        // thread needs; the connect wait is capped at 30 s.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, std::min(s_.timeoutSeconds, 30L));
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, s_.timeoutSeconds);
        curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        if (!s_.user.empty()) {
            curl_easy_setopt(curl_, CURLOPT_USERNAME, s_.user.c_str());
            curl_easy_setopt(curl_, CURLOPT_PASSWORD, s_.password.c_str());
        }
        // "required", or no mode given with a login, demands TLS so that a password never goes in
        // clear. "off" forbids TLS, and otherwise it is used when offered. With --smtp-user and no
        // --starttls, tls is CURLUSESSL_ALL.
        long tls = CURLUSESSL_TRY;
        if (s_.starttls == "required" || (s_.starttls.empty() && !s_.user.empty())) tls = CURLUSESSL_ALL;
        if (s_.starttls == "off") tls = CURLUSESSL_NONE;
        curl_easy_setopt(curl_, CURLOPT_USE_SSL, tls);
        if (!s_.caFile.empty()) curl_easy_setopt(curl_, CURLOPT_CAINFO, s_.caFile.c_str());

        const CURLcode rc = curl_easy_perform(curl_);
        long code = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
        curl_slist_free_all(rcpt);
        if (rc == CURLE_OK) return {SendResult::Accepted, "accepted"};
        // The error buffer's text if libcurl filled it, otherwise the code's generic text; the
        // refusal test below searches this text.
        r.text = *error ? error : curl_easy_strerror(rc);
        // A recipient the relay refuses for good (no such mailbox, a name
        // it does not allow) is this message's alone; anything else (the
        // relay down, busy, a refused sender or login) holds every message
        // alike, so it is tried again.
        const bool recipient = r.text.find("RCPT") != std::string::npos;
        r.kind = recipient && (code == 550 || code == 551 || code == 553) ? SendResult::Refused : SendResult::TryLater;
        return r;
    }

private:
    struct Reading {
        const std::string& text;
        std::size_t at;
    };
    // libcurl's read callback copies up to size*n bytes from where the last call stopped;
    // returning 0 at the end finishes the upload.
    static std::size_t read(char* buf, std::size_t size, std::size_t n, void* data) {
        auto* r = static_cast<Reading*>(data);
        const std::size_t k = std::min(size * n, r->text.size() - r->at);
        std::memcpy(buf, r->text.data() + r->at, k);
        r->at += k;
        return k;
    }
    RelaySettings s_;
    CURL* curl_ = nullptr;
};

class SendmailRelay final : public Relay {
public:
    explicit SendmailRelay(std::string program) : program_(std::move(program)) {}
    // sendmail takes the message with plain LF line ends.
    bool crlf() const override { return false; }

    SendResult send(const std::string& from, const std::string& to, const std::string& message) override {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return {SendResult::TryLater, std::strerror(errno)};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        // -i keeps a line holding only a dot from ending the message, -f sets the envelope sender,
        // and -- keeps a recipient that starts with a dash from being read as an option.
        std::vector<std::string> words = {program_, "-i", "-f", from, "--", to};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int err = posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
        // The parent's read end is closed next, whether or not the spawn worked, so writes fail
        // once the child is gone instead of blocking.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (err != 0) {
            ::close(in[1]);
            return {SendResult::TryLater, program_ + ": " + std::strerror(err)};
        }
        // The program may end before reading everything (SIGPIPE is ignored
        // where notify runs): its exit status says why.
        const char* p = message.data();
        std::size_t left = message.size();
        // Writes the whole message, resuming after partial writes and interrupted calls; any other
        // failure stops writing and leaves the verdict to the exit status.
        while (left > 0) {
            const ssize_t w = ::write(in[1], p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w, left -= std::size_t(w);
        }
        ::close(in[1]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {SendResult::Accepted, "accepted"};
        if (WIFEXITED(status)) {
            const int code = WEXITSTATUS(status);
            const std::string text = program_ + " ended with status " + std::to_string(code);
            // Only the sysexits codes for an unknown user or host refuse this recipient; any other
            // status is retried, as is an end by signal.
            return {code == EX_NOUSER || code == EX_NOHOST ? SendResult::Refused : SendResult::TryLater, text};
        }
        return {SendResult::TryLater, program_ + " ended by a signal"};
    }

private:
    std::string program_;
};

}  // namespace

std::unique_ptr<Relay> makeRelay(const RelaySettings& s, std::string& why) {
    // "sendmail:PATH" picks the program, and "sendmail:" alone means /usr/sbin/sendmail (9 is the
    // prefix's length). The program must be executable now, or start fails.
    if (s.url.starts_with("sendmail:")) {
        std::string program = s.url.substr(9);
        if (program.empty()) program = "/usr/sbin/sendmail";
        if (::access(program.c_str(), X_OK) != 0) {
            why = program + " cannot be run: " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<SendmailRelay>(program);
    }
    if (!s.url.starts_with("smtp://") && !s.url.starts_with("smtps://")) {
        why = "--smtp takes smtp://HOST[:PORT], smtps://HOST[:PORT] or sendmail:[PATH], not " + s.url;
        return nullptr;
    }
    // The --starttls mode is checked only for SMTP URLs; a sendmail relay never reads it.
    if (!s.starttls.empty() && s.starttls != "required" && s.starttls != "try" && s.starttls != "off") {
        why = "--starttls takes required, try or off, not " + s.starttls;
        return nullptr;
    }
    return std::make_unique<SmtpRelay>(s);
}

}  // namespace qv::mail
