#include "web/code_tables.h"

#include <array>

#include "web/json_parts.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

// A field of the row in the buffer (blank for a new row): the value it
// holds is `held`.
bool textOf(const Entries& in, std::string_view name, std::size_t width, bool required, bool upper,
            std::string_view held, std::string& out, FieldError& err) {
    auto it = in.find(name);
    // A field left out is no blank: a row is sent whole.
    if (it == in.end()) return refuse(err, name, "missing (a row is sent with every field)");
    std::string why;
    std::optional<std::string> s = enteredText(it->second, held, upper, true, why);
    if (!s) return refuse(err, name, why);
    if (s->size() > width) return refuse(err, name, "at most " + std::to_string(width) + " characters");
    if (required && s->empty()) return refuse(err, name, "required");
    out = *s;
    return true;
}

constexpr std::array<CodeField, 1> kDeptFields{{{"dept", "Department", 15, false}}};
constexpr std::array<CodeField, 2> kPriFields{{{"priority", "Level", 2, true}, {"description", "Wording", 25, false}}};
constexpr std::array<CodeField, 1> kAssignFields{{{"assignTo", "Assignee", 15, false}}};

const std::array<CodeTable, 3> kTables{{
    {"departments", "Departments", "department", [](WebStation& st) -> data::RecordFile& { return st.dept; },
     data::QVDRecord::DeptKey, kDeptFields,
     [](WebStation& st) { return Entries{{"dept", shownText(st.dept.rec.Dept.view())}}; },
     [](WebStation& st, const Entries& in, FieldError& err) {
         std::string v;
         if (!textOf(in, "dept", 15, false, false, st.dept.rec.Dept.trimmed(), v, err)) return false;
         st.dept.rec.Dept = v;
         return true;
     }},
    {"priorities", "Priority levels", "priority level", [](WebStation& st) -> data::RecordFile& { return st.pri; },
     data::QVPRecord::PriorityKey, kPriFields,
     [](WebStation& st) {
         return Entries{{"priority", std::to_string(st.pri.rec.Priority)},
                        {"description", shownText(st.pri.rec.Description.view())}};
     },
     [](WebStation& st, const Entries& in, FieldError& err) {
         auto it = in.find("priority");
         std::int64_t p = 0;
         std::string t = it == in.end() ? "" : it->second;
         while (!t.empty() && t.back() == ' ') t.pop_back();
         if (t.empty()) return refuse(err, "priority", "required");
         if (!readInt(t, p) || p < 1 || p > 10) return refuse(err, "priority", "must be from 1 to 10");
         std::string d;
         if (!textOf(in, "description", 25, true, false, st.pri.rec.Description.trimmed(), d, err)) return false;
         st.pri.rec.Priority = std::int32_t(p);
         st.pri.rec.Description = d;
         return true;
     }},
    {"assignees", "Assignees", "assignee", [](WebStation& st) -> data::RecordFile& { return st.assign; },
     data::QVARecord::AssignToKey, kAssignFields,
     [](WebStation& st) { return Entries{{"assignTo", shownText(st.assign.rec.AssignTo.view())}}; },
     [](WebStation& st, const Entries& in, FieldError& err) {
         std::string v;
         if (!textOf(in, "assignTo", 15, true, true, st.assign.rec.AssignTo.trimmed(), v, err)) return false;
         st.assign.rec.AssignTo = v;
         return true;
     }},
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
    return {f.pointer(), versionOf(f.image()), t.row(st)};
}

Json codeRowJson(const CodeTable& t, const CodeRow& row) {
    Json j = Json::object();
    for (const CodeField& f : t.fields) {
        std::string v = row.value(f.name);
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
        if (f.errorCode() == data::kRecordNotAvailable) return true;
        if (f.errorCode() != 0) return false;
        rows.push_back(bufferRow(st, t));
    }
}

bool findCodeRow(WebStation& st, const CodeTable& t, std::int64_t id) {
    data::RecordFile& f = t.file(st);
    if (id < 1 || id > 0xFFFFFFFFll) return false;
    f.get(data::RecordNumber(id));
    return f.errorCode() == 0;
}

}  // namespace qv::web
