// Handing a message to the mail relay: SMTP (STARTTLS and authentication
// through libcurl), or the system's sendmail program.
#pragma once

#include <memory>
#include <string>

namespace qv::mail {

struct RelaySettings {
    // "smtp://host:port", "smtps://host" (TLS from the start), or
    // "sendmail:" / "sendmail:/path/to/sendmail".
    std::string url;
    std::string user;      // empty: no authentication
    std::string password;  // never printed
    // STARTTLS on smtp://: "required", "try", "off". Empty: required when a
    // user is given (a password never crosses in clear), else try.
    std::string starttls;
    std::string caFile;    // certificates to trust besides the system's; empty: the system's only
    long timeoutSeconds = 60;
};

struct SendResult {
    enum Kind {
        Accepted,  // the relay took the message
        TryLater,  // down, busy, refused for now: the same message again later
        Refused,   // the relay refuses this recipient for good
    } kind = TryLater;
    std::string text;  // what the relay or the program said
};

class Relay {
public:
    virtual ~Relay() = default;
    // `message` with lines ending CR LF when crlf() says so.
    virtual SendResult send(const std::string& from, const std::string& to, const std::string& message) = 0;
    virtual bool crlf() const = 0;
};

// Null, with the reason, when the settings are not usable.
std::unique_ptr<Relay> makeRelay(const RelaySettings& s, std::string& why);

}  // namespace qv::mail
