// A problem between the web and the record buffer: its JSON form, the
// version that travels with every edit, and the entries of a form or an API
// body (checked by the problem service's rules as they are written).
//
//   Field names (JSON and forms alike): number openDate closeDate dept status
//   priority assignTo userReporting description reqdCompDate timeOpened text
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>

#include "data/record_file.h"
#include "data/records.h"
#include "problems/entries.h"

namespace qv::web {

// The version of a record and memo image: 32 hexadecimal digits, a 128-bit
// hash of every byte (XXH3, whose values are fixed across the library's
// releases, so every process and machine on a folder agrees). It only tells
// whether an image changed: anyone who may change a record may read it.
std::string versionOf(const data::RecordImage& image);
// Whether a version a client sent back names the image: its version, or the
// one that earlier servers gave it (a 16-byte BLAKE2b digest), which open
// forms and clients may still hold after an upgrade.
bool isVersionOf(const data::RecordImage& image, std::string_view version);

// Entries by field name, as typed (UTF-8); the memo as lines joined by "\n".
// The rules they are checked by are the problem service's
// (problems/entries.h).
using Entries = problems::Entries;
using FieldError = problems::Refusal;
using problems::refuse;

// The entries of a request's JSON body (entriesFromJson in json_parts.h);
// "body: not JSON" when it is none.
bool entriesFromBody(std::string_view body, Entries& out, FieldError& err);
// The entries of a form (its parameters, decoded): the first value of each
// parameter named, as typed.
Entries entriesFromParams(const std::multimap<std::string, std::string>& params,
                          std::span<const std::string_view> names);

// Which problem form a page shows: Report a Problem's or the change form.
enum class Purpose { Report, Change };

// The memo as text: the 16 lines without trailing blanks, up to the last
// non-blank one, joined by "\n".
std::string memoText(const data::QVLRecord& rec);

}  // namespace qv::web
