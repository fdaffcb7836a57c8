/*
 * Reads the shared address file into a list of entries and answers look-ups both ways. Each entry
 * keeps the name as written, its upper-cased code page 437 form and the address. load reads the
 * whole file and hands the text to parse, which rebuilds the list line by line and stops at the
 * first bad line. addressOf matches a stored field against the code page 437 form; nameOf compares
 * addresses, ignoring letter case.
 */
#include "mail/addresses.h"

#include <fstream>
#include <sstream>

#include "base/cp437.h"
#include "mail/text_convert.h"

namespace qv::mail {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool sameAddress(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // ASCII letter case only, byte by byte; lengths must already match.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool plausibleAddress(std::string_view a) {
    const std::size_t at = a.rfind('@');
    // Needs at least one byte before and after the last '@'.
    if (at == std::string_view::npos || at == 0 || at + 1 >= a.size() || a.size() > 254) return false;
    for (char c : a)
        if (static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '<' || c == '>' || c == 0x7F) return false;
    return true;
}

bool AddressBook::load(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse(text.str(), why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool AddressBook::parse(std::string_view text, std::string& why) {
    // On a bad line, the entries before it stay in the list.
    entries_.clear();
    int number = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Counts blank and '#' lines too, so the error names the file's own line number.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t comma = line.rfind(',');
        std::string_view name = comma == std::string_view::npos ? std::string_view{} : trim(line.substr(0, comma));
        std::string_view address =
            comma == std::string_view::npos ? std::string_view{} : trim(line.substr(comma + 1));
        if (name.empty() || !plausibleAddress(address)) {
            why = "line " + std::to_string(number) + " is not \"name,address\"";
            return false;
        }
        entries_.push_back({std::string(name), upperCp437(toCp437(name)), std::string(address)});
    }
    return true;
}

std::optional<std::string> AddressBook::addressOf(std::string_view stored) const {
    while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.remove_suffix(1);
    while (!stored.empty() && stored.front() == ' ') stored.remove_prefix(1);
    if (stored.empty()) return std::nullopt;
    // With several matching entries, the first in the file wins.
    for (const Entry& e : entries_)
        // A field holds 15 characters: a longer name is matched by them.
        if (equalIgnoringCase(e.stored, stored) ||
            (stored.size() >= 15 && equalIgnoringCase(std::string_view(e.stored).substr(0, stored.size()), stored)))
            return e.address;
    return std::nullopt;
}

std::optional<std::string> AddressBook::nameOf(std::string_view address) const {
    // The first matching entry's name is returned.
    for (const Entry& e : entries_)
        if (sameAddress(e.address, address)) return e.name;
    return std::nullopt;
}

}  // namespace qv::mail
