// Forms that arrive after their session ended (a restart, an expiry): what
// was typed is kept for a short while, under a token the browser holds in a
// cookie, instead of being lost on the way to the log-in page. The first
// user to log in in that browser takes it; it is then theirs alone, shown
// once as the form again, filled, to be saved from there. Nothing kept is
// ever written without that user saving it.
//
// Kept in the data folder beside the sessions (sessions.h), so that every
// qvweb serving the folder finds it, whichever of them the log-in reaches:
// the folder qvweb-kept (its owner's alone), one file a form named by a hash
// of its token (the token itself is never stored): its end (seconds since
// 1970), the user who took it (a blank line until then), the path it was
// posted to, then its fields, one a line as name, a tab and the value in
// hex. Changes are made under the lock of qvweb-kept/lock, a file written
// beside and renamed into place; forms past their end are removed as new
// ones come.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "web/http_types.h"

namespace qv::web {

struct KeptForm {
    std::string path;  // where it was posted: /report or /problems/N
    Params params;     // its fields, the CSRF token left out
    std::string user;  // who took it; empty until someone logs in
};

class KeptForms {
public:
    static constexpr std::chrono::minutes kLifetime{15};
    static constexpr std::size_t kMost = 200;

    // The folder's kept forms; false with the reason when they cannot be.
    bool open(const std::string& folder, std::string& why);
    // Keeps a form; the token for the browser's cookie ("" when it cannot
    // be kept: too many kept already, or the folder cannot be written).
    std::string keep(const std::string& path, const Params& params);
    // The user logging in takes the form of that token, unless another has;
    // true when it is theirs now.
    bool claim(const std::string& token, const std::string& user);
    // Takes out the form of that token, when it is that user's.
    std::optional<KeptForm> take(const std::string& token, const std::string& user);

private:
    struct Stored {
        std::int64_t end = 0;
        KeptForm form;
    };
    std::string fileOf(const std::string& token) const;
    std::optional<Stored> read(const std::string& file) const;
    bool write(const std::string& file, const Stored& s) const;
    void dropOld(std::int64_t now, std::size_t& left) const;
    std::string dir_;
};

// Whether a form posted to `path` is one that is kept (a problem's report
// or change).
bool keptPath(const std::string& path);

}  // namespace qv::web
