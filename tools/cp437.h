// Text in the data files is code page 437, one byte per character, as the
// screen shows it; text outside (CSV files) is UTF-8. These convert between
// the two.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::cp437 {

// Every byte has a character: 0x20-0x7E are ASCII, the others the code page's
// symbols, line-drawing and accented letters (0x00 reads as a space).
std::string toUtf8(std::string_view bytes);

// The code-page bytes of a UTF-8 text, or nothing when it is not valid UTF-8
// or holds a character the code page lacks; `bad` then receives a short
// description of the first offending character.
std::optional<std::string> fromUtf8(std::string_view utf8, std::string* bad = nullptr);

}  // namespace qv::cp437
