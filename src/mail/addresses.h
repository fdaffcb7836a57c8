// The address file that notify and mail-in share: one person a line,
// "name,address", the name as the forms store it (matched without regard to
// letter case), blank lines and lines starting with '#' ignored.
//
//   SMITH,j.smith@example.com
//   Help Desk,helpdesk@example.com
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mail {

class AddressBook {
public:
    // Reads the file; false with the reason (and the line) when it cannot be
    // read or a line is not "name,address".
    bool load(const std::string& path, std::string& why);
    // From text, for tests.
    bool parse(std::string_view text, std::string& why);

    // The address of a name as stored in a data file (code page 437).
    std::optional<std::string> addressOf(std::string_view storedName) const;
    // The name (as the file gives it, UTF-8) of an address, letter case
    // ignored.
    std::optional<std::string> nameOf(std::string_view address) const;
    bool empty() const { return entries_.empty(); }

private:
    struct Entry {
        std::string name;     // UTF-8, as written
        std::string stored;   // code page 437, upper-cased: what a field holds
        std::string address;
    };
    std::vector<Entry> entries_;
};

// Whether a text looks like one mailbox address: local@domain, no blanks.
bool plausibleAddress(std::string_view address);

}  // namespace qv::mail
