// Texts between the web and the data files: the files hold code page 437,
// one byte a character; pages, forms and the API speak UTF-8. Dates travel
// in ISO form; forms also take the terminal's MM/DD/YY.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/daytime.h"
#include "base/hex.h"
#include "problems/entries.h"

namespace qv::web {

// The one escaping function of every value written into a page: & < > " '
// become entities. Control characters cannot reach it (stored control bytes
// show as their screen glyphs, see shownText).
std::string html(std::string_view utf8);

// A stored code-page text as UTF-8, trailing blanks dropped; every byte as
// the character the screen shows for it.
std::string shownText(std::string_view cp437);
void appendShownText(std::string& out, std::string_view cp437);
// A problem's status in words: "Open" (O), "Closed" (C), any other value as
// it is shown.
std::string statusWords(std::string_view cp437);

// The code-page bytes of a UTF-8 entry, refusing what no field may hold
// ("the character "€" (U+20AC) cannot be stored"); letters upper-cased as
// the terminal's upper-case fields store them; a date typed on the web:
// the problem service's rules (problems/entries.h).
using problems::readDate;
using problems::storedText;
using problems::upperCased;

// 2026-12-13; "" for no date (0 or out of range).
std::string isoDate(DayNumber d);

// The stored time-opened text without its padding ("9:05:03").
std::string shownTime(std::string_view stored);

// Whole decimal number of the full text, optional leading '-'.
bool readInt(std::string_view text, std::int64_t& out);

// Percent-encoding of a query value.
std::string urlEncode(std::string_view s);

}  // namespace qv::web
