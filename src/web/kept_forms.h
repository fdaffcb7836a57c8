// Forms that arrive after their session ended (a restart, an expiry): what
// was typed is kept for a short while, under a token the browser holds in a
// cookie, instead of being lost on the way to the log-in page. The first
// user to log in in that browser takes it; it is then theirs alone, shown
// once as the form again, filled, to be saved from there. Nothing kept is
// ever written without that user saving it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "web/http_types.h"

namespace qv::web {

struct KeptForm {
    std::string path;  // where it was posted: /report or /problems/N
    Params params;     // its fields, the CSRF token left out
    std::string user;  // who took it; empty until someone logs in
    std::chrono::steady_clock::time_point until;
};

class KeptForms {
public:
    static constexpr std::chrono::minutes kLifetime{15};
    static constexpr std::size_t kMost = 200;

    // Keeps a form; the token for the browser's cookie ("" when too many
    // are kept already).
    std::string keep(const std::string& path, const Params& params);
    // The user logging in takes the form of that token, unless another has;
    // true when it is theirs now.
    bool claim(const std::string& token, const std::string& user);
    // Takes out the form of that token, when it is that user's.
    std::optional<KeptForm> take(const std::string& token, const std::string& user);

private:
    void dropOld(std::chrono::steady_clock::time_point now);
    std::mutex mutex_;
    std::map<std::string, KeptForm> forms_;
};

// Whether a form posted to `path` is one that is kept (a problem's report
// or change).
bool keptPath(const std::string& path);

}  // namespace qv::web
