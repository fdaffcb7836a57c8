// Between UTF-8 (mail) and code page 437 (the data files).
#pragma once

#include <string>
#include <string_view>

namespace qv::mail {

// The code page 437 text of UTF-8 text: each character the code page holds
// as itself, every other one as the nearest the code page can show (an
// accented letter its base letter, typographic quotes and dashes their plain
// forms, a sign its spelled-out form where one exists), else '?'. Control
// characters other than tab become blanks (tabs too). `replaced` counts the
// characters that were not the code page's own. Bytes that are no UTF-8 are
// taken as Latin-1.
std::string toCp437(std::string_view utf8, int* replaced = nullptr);

// Upper-cased as the forms store names and descriptions.
std::string upperCp437(std::string_view cp437);

}  // namespace qv::mail
