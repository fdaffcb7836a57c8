// A value from an imported file as a message quotes it: in double quotes, at
// most 60 characters of it (a cut value ends in "..."), and every character
// that would not show as itself escaped: control characters ("\n", "\x01"),
// invisible and format characters such as a byte-order mark ("\uFEFF"), and
// bytes that are not UTF-8 ("\xFF").
#pragma once

#include <string>
#include <string_view>

namespace qv::tool {

inline constexpr std::size_t kShownCharacters = 60;

std::string shownValue(std::string_view utf8);

}  // namespace qv::tool
