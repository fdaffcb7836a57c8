// The JSON forms of the API: a problem, a code-table row, a request's body,
// and the answer that carries them. The JSON library's header is the largest
// the web station reads, so only the .cpp files that read or write JSON
// include this one; no header of the web station includes it.
#pragma once

#include <nlohmann/json.hpp>

#include "web/code_tables.h"
#include "web/problem_fields.h"
#include "web/web_server.h"

namespace qv::web {

using Json = nlohmann::ordered_json;

// Answers `status` with the body as JSON (text that is not UTF-8 replaced).
void sendJson(Call& c, int status, const Json& body);
// The same with a body already written as JSON text (json_text.h).
void sendJsonText(Call& c, int status, std::string text);

// A problem as a DOM, for answers that add to it (its text: json_text.h).
Json problemJson(const data::QVLRecord& rec, const std::string& version);

// The entries of a JSON body: strings as given, numbers as their digits,
// null as empty, `text` an array of lines or one string. Unknown fields and
// `version` are left out. False when a known field has a value of a type it
// cannot take.
bool entriesFromJson(const Json& body, Entries& out, FieldError& err);

// A row with its fields in the table's order (a number field as a number),
// then "id" and "version".
Json codeRowJson(const CodeTable& t, const CodeRow& row);

}  // namespace qv::web
