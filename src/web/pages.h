// What the page files share: the route lists they add, the problem's field
// table, the problem forms, and the sections a problem page is made of.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "data/records.h"
#include "web/page_parts.h"
#include "web/problem_fields.h"
#include "web/web_server.h"

namespace qv::web {

// Every field of a problem and its 16 lines, as a table.
std::string problemFields(const data::QVLRecord& r);
// The status upper-cased without blanks ("O", "C").
std::string trimmedStatus(const data::QVLRecord& r);

// Further sections of a problem page, after its fields and actions, in this
// order (a later feature adds one here).
struct ProblemSection {
    std::string (*render)(Call& c, const data::QVLRecord& r);
};
std::span<const ProblemSection> problemSections();

// The entries a form shows for a record.
Entries entriesOf(const data::QVLRecord& r);

// The problem form: Report a Problem (purpose Report) or the change of
// problem `number` (carrying `version`), with the values shown, an error
// (its field marked) and a note above.
// `clashes`: fields another station changed too, with their values, marked.
std::string problemForm(Call& c, Purpose purpose, const Entries& values, const std::string& version,
                        const FieldError& err, const std::string& action, const Entries& clashes = {});
// A field's label for people ("Assigned to" for assignTo); empty for none.
std::string_view labelOf(std::string_view field);

// A refusal in plain words for a person: "Description is required." (the
// field's label, not its name).
std::string plainError(const FieldError& err);

// The values of a code table's field for a select list (a priority with
// its wording).
std::vector<Option> tableOptions(WebStation& st, const struct CodeTable& t, const char* field);

// The form pages of the code tables, with an error or note at the top.
void sendCodeTablePage(Call& c, const struct CodeTable& t, int status, const std::string& top);

// The route lists of the page files.
void addReadPages(std::vector<Route>& routes);
void addFormPages(std::vector<Route>& routes);
void addLoginPages(std::vector<Route>& routes);
void addDashboard(std::vector<Route>& routes);
void addWritePages(std::vector<Route>& routes);

}  // namespace qv::web
