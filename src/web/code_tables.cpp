/*
 * Describes the three code tables as constant records, each naming its record file, its key, its
 * fields and a function that reads the file's current buffer as shown entries; findCodeTable looks
 * one up by name. readCodeTable walks a file in key order and turns each record reached into a
 * row. findCodeRow only loads one record into the buffer, so bufferRow or codeRowJson must follow
 * it to see that record.
 */
#include "web/code_tables.h"

#include <array>

#include "web/json_parts.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using problems::Table;
using problems::rule;

// Each width comes from the problem service's rule for that table and field, evaluated at compile
// time, so these fields use the same limits as the service's checks.
constexpr std::array<CodeField, 1> kDeptFields{{{"dept", "Department", rule(Table::Dept, "dept").width, false}}};
constexpr std::array<CodeField, 2> kPriFields{{{"priority", "Level", rule(Table::Pri, "priority").width, true},
                                               {"description", "Wording", rule(Table::Pri, "description").width, false}}};
constexpr std::array<CodeField, 1> kAssignFields{{{"assignTo", "Assignee", rule(Table::Assign, "assignTo").width, false}}};

const std::array<CodeTable, 3> kTables{{
    {"departments", "Departments", "department", [](WebStation& st) -> data::RecordFile& { return st.dept; },
     data::QVDRecord::DeptKey, kDeptFields,
     [](WebStation& st) { return Entries{{"dept", shownText(st.dept.rec.Dept.view())}}; },
     Table::Dept},
    {"priorities", "Priority levels", "priority level", [](WebStation& st) -> data::RecordFile& { return st.pri; },
     data::QVPRecord::PriorityKey, kPriFields,
     [](WebStation& st) {
         return Entries{{"priority", std::to_string(st.pri.rec.Priority)},
                        {"description", shownText(st.pri.rec.Description.view())}};
     },
     Table::Pri},
    {"assignees", "Assignees", "assignee", [](WebStation& st) -> data::RecordFile& { return st.assign; },
     data::QVARecord::AssignToKey, kAssignFields,
     [](WebStation& st) { return Entries{{"assignTo", shownText(st.assign.rec.AssignTo.view())}}; },
     Table::Assign},
}};

}  // namespace

std::span<const CodeTable> codeTables() { return kTables; }

const CodeTable* findCodeTable(std::string_view name) {
    for (const CodeTable& t : kTables)
        if (t.name == name) return &t;
    return nullptr;
}

CodeRow bufferRow(WebStation& st, const CodeTable& t) {
    data::RecordFile& f = t.file(st);
    // The id is the record number the file points at, and the version is derived from the record's
    // image.
    return {f.pointer(), versionOf(f.image()), t.row(st)};
}

Json codeRowJson(const CodeTable& t, const CodeRow& row) {
    Json j = Json::object();
    for (const CodeField& f : t.fields) {
        std::string v = row.value(f.name);
        // Number fields go out as JSON integers: a priority shown as "3" becomes 3.
        if (f.number)
            j[std::string(f.name)] = std::stoll(v);
        else
            j[std::string(f.name)] = v;
    }
    j["id"] = row.id;
    j["version"] = row.version;
    return j;
}

bool readCodeTable(WebStation& st, const CodeTable& t, std::vector<CodeRow>& rows) {
    data::RecordFile& f = t.file(st);
    f.set(t.key);
    for (;;) {
        f.next();
        // Running out of records is the normal end and returns true; any other error returns
        // false, keeping the rows already gathered.
        if (f.errorCode() == data::kRecordNotAvailable) return true;
        if (f.errorCode() != 0) return false;
        rows.push_back(bufferRow(st, t));
    }
}

bool findCodeRow(WebStation& st, const CodeTable& t, std::int64_t id) {
    data::RecordFile& f = t.file(st);
    // Ids outside 1 to 4294967295, such as 0 or negatives, are refused before the conversion to a
    // record number.
    if (id < 1 || id > 0xFFFFFFFFll) return false;
    f.get(data::RecordNumber(id));
    return f.errorCode() == 0;
}

}  // namespace qv::web
