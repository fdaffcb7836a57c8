// The three code tables (departments, priority levels, assignees) as the
// API and the pages show and edit them: each row is addressed by its record
// number (`id`: departments and assignees may repeat a name) and carries the
// version of its record. The entries follow the terminal's code-table forms,
// by the problem service's rules (problems/rules.h): a department any text
// of 15 (blank allowed), a level 1 to 10 unique with a wording of 25
// (required), an assignee 15 upper-cased (required).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "problems/rules.h"
#include "web/problem_fields.h"
#include "web/station_pool.h"

namespace qv::web {

struct CodeField {
    std::string_view name;   // entry and JSON name
    std::string_view label;
    int width;               // characters
    bool number;             // a number in JSON
};

struct CodeTable {
    std::string_view name;      // "departments": /api/v1/departments, /tables/departments
    std::string_view title;     // "Departments"
    std::string_view one;       // "department"
    data::RecordFile& (*file)(WebStation&);
    data::Key key;
    std::span<const CodeField> fields;
    // The buffer's row (without id and version): each field as shown.
    Entries (*row)(WebStation&);
    // Its rules and writes: the problem service's (problems/service.h).
    problems::Table table;
};

std::span<const CodeTable> codeTables();
const CodeTable* findCodeTable(std::string_view name);

struct CodeRow {
    data::RecordNumber id = 0;
    std::string version;
    Entries values;  // each field as shown, by name

    // The field's value ("" when the row has none of that name).
    std::string value(std::string_view name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};
// Every row in the table's key order (a blank name has no key entry, as in
// the terminal's lists). False when the file failed.
bool readCodeTable(WebStation& st, const CodeTable& t, std::vector<CodeRow>& rows);
// Reads row `id` into the buffer; false when there is none.
bool findCodeRow(WebStation& st, const CodeTable& t, std::int64_t id);
// The buffer's row with id and version.
CodeRow bufferRow(WebStation& st, const CodeTable& t);

}  // namespace qv::web
