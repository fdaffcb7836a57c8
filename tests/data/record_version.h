// Versions of a problem whose every part says which version it is, so that a
// record read while another station changes it shows whether it came whole:
// version v has the description "V<v>", the department "D<v mod 7>" and a
// memo of 1 + v mod 700 times the letter 'a' + v mod 26. Used by the tests of
// reads under change and by the benchmark's many-stations workload.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::data::test {

struct VersionFields {
    std::string description, dept, memo;
};

inline VersionFields versionFields(int v) {
    return {"V" + std::to_string(v), "D" + std::to_string(v % 7),
            std::string(std::size_t(1 + v % 700), char('a' + v % 26))};
}

inline std::string_view trimmedRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Whether the description names a version (the record was written as one).
inline bool namesVersion(std::string_view description) {
    description = trimmedRight(description);
    if (description.size() < 2 || description[0] != 'V') return false;
    for (char c : description.substr(1))
        if (c < '0' || c > '9') return false;
    return description.size() < 11;
}

// "" when description, department and memo (trailing blanks ignored) are one
// whole version, else what differs.
inline std::string wholeVersionFault(std::string_view description, std::string_view dept,
                                     std::string_view memo) {
    std::string d(trimmedRight(description));
    if (!namesVersion(d)) return "description " + d;
    VersionFields want = versionFields(std::stoi(d.substr(1)));
    if (trimmedRight(dept) != want.dept) return d + " with department " + std::string(dept);
    if (trimmedRight(memo) != want.memo)
        return d + " with another memo, starting " + std::string(memo.substr(0, 20));
    return "";
}

}  // namespace qv::data::test
