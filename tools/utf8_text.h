// CSV files are UTF-8; text in the data files is code page 437, one byte per
// character, as the screen shows it. These convert a whole text between the
// two, refusing what a data file cannot hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::tool {

// Every byte as the character the screen shows for it (0x00 as a blank).
std::string cp437ToUtf8Text(std::string_view bytes);

// The code-page bytes of a UTF-8 text, or nothing when it is not valid UTF-8,
// holds a control character (tab, line break, ...) or a character the code
// page lacks; `why` then says which.
std::optional<std::string> utf8ToCp437Text(std::string_view utf8, std::string* why = nullptr);

}  // namespace qv::tool
