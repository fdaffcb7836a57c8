// The help file: plain UTF-8 text in which a line "[TOPIC]" starts a topic
// and the lines after it, up to the next topic, are its text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/windows.h"

namespace qv {

struct HelpTopic {
    enum class Status : std::uint8_t { Found, NoFile, NoTopic } status = Status::NoFile;
    std::vector<std::string> lines;  // code-page-437 text
};

// Reads a topic (names compare without regard to letter case). Characters
// are turned into code page 437 through `mapper`; without one, or for a
// character it cannot map, anything beyond ASCII shows as '?'.
HelpTopic loadHelpTopic(const std::string& path, std::string_view topic, CharsetMapper mapper);

// Breaks lines longer than width at blanks where it can.
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int width);

}  // namespace qv
