#include "web/problem_fields.h"

#include <sodium.h>

#include "base/picture.h"
#include "web/json_parts.h"
#include "web/web_text.h"

namespace qv::web {
namespace {

using json = Json;

constexpr std::string_view kFields[] = {"number",        "openDate",    "closeDate",    "dept",
                                        "status",        "priority",    "assignTo",     "userReporting",
                                        "description",   "reqdCompDate", "text",        "timeOpened"};

json dateJson(DayNumber d) {
    std::string s = isoDate(d);
    return s.empty() ? json(nullptr) : json(s);
}

const std::string* entry(const Entries& in, std::string_view name) {
    auto it = in.find(name);
    return it == in.end() ? nullptr : &it->second;
}

// A text entry of a field holding `held`, at most `width` characters.
bool textEntry(const Entries& in, std::string_view name, std::size_t width, bool upper, bool required,
               std::string_view held, std::optional<std::string>& out, FieldError& err) {
    const std::string* v = entry(in, name);
    if (!v) return true;
    std::string why;
    std::optional<std::string> s = enteredText(*v, held, upper, true, why);
    if (!s) return refuse(err, name, why);
    if (s->size() > width) return refuse(err, name, "at most " + std::to_string(width) + " characters");
    if (required && s->empty()) return refuse(err, name, "required");
    out = *s;
    return true;
}

bool numberEntry(const Entries& in, std::string_view name, std::int64_t lo, std::int64_t hi,
                 std::optional<std::int64_t>& out, FieldError& err) {
    const std::string* v = entry(in, name);
    if (!v) return true;
    std::string t = *v;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    std::int64_t n = 0;
    if (!t.empty() && !readInt(t, n)) return refuse(err, name, "not a whole number");
    if (n < lo || n > hi)
        return refuse(err, name, "must be from " + std::to_string(lo) + " to " + std::to_string(hi));
    out = n;
    return true;
}

bool dateEntry(const Entries& in, std::string_view name, int year, std::optional<DayNumber>& out,
               FieldError& err) {
    const std::string* v = entry(in, name);
    if (!v) return true;
    DayNumber d = 0;
    if (!readDate(*v, year, d)) return refuse(err, name, "not a date (YYYY-MM-DD or MM/DD/YY)");
    out = d;
    return true;
}

// A line typed longer than the memo's 76 characters, wrapped at word ends
// into lines of 76 (a word longer than a line is cut), as the terminal's
// text box wraps what is typed at its right edge.
void wrapInto(std::string line, std::vector<std::string>& lines) {
    constexpr std::size_t kWidth = 76;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (;;) {
        // Where the 77th character (UTF-8) begins, if there is one.
        std::size_t chars = 0, cut = std::string::npos;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
            if (chars++ == kWidth) {
                cut = i;
                break;
            }
        }
        if (cut == std::string::npos) {
            lines.push_back(line);
            return;
        }
        std::size_t space = line.rfind(' ', cut);
        if (space == std::string::npos || line.find_first_not_of(' ') > space) {
            lines.push_back(line.substr(0, cut));
            line.erase(0, cut);
        } else {
            lines.push_back(line.substr(0, space));
            line.erase(0, space + 1);
        }
    }
}

bool memoEntry(const Entries& in, data::QVLRecord& rec, FieldError& err) {
    const std::string* v = entry(in, "text");
    if (!v) return true;
    std::vector<std::string> lines;
    std::string cur;
    for (char c : *v) {
        if (c == '\r') continue;
        if (c == '\n') {
            wrapInto(cur, lines);
            cur.clear();
        } else {
            cur += c;
        }
    }
    wrapInto(cur, lines);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
    if (lines.size() > rec.ProblemLine.size())
        return refuse(err, "text", "at most 16 lines of 76 characters (longer lines are wrapped at word ends)");
    std::array<FixedText<76>, 16> memo;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string why;
        std::optional<std::string> s = enteredText(lines[i], rec.ProblemLine[i].trimmed(), true, false, why);
        if (!s) return refuse(err, "text", "line " + std::to_string(i + 1) + ": " + why);
        if (s->size() > 76) return refuse(err, "text", "line " + std::to_string(i + 1) + " is longer than 76 characters");
        memo[i] = *s;
    }
    rec.ProblemLine = memo;
    return true;
}

}  // namespace

std::optional<std::string> enteredText(std::string_view typed, std::string_view held, bool upper, bool leftJustify,
                                       std::string& why) {
    if (typed == shownText(held)) return std::string(held);
    std::optional<std::string> s = storedText(typed, why);
    if (!s) return s;
    while (!s->empty() && s->back() == ' ') s->pop_back();
    if (*s == held) return s;
    if (leftJustify) s->erase(0, std::min(s->size(), s->find_first_not_of(' ')));
    if (upper) *s = upperCased(*s);
    return s;
}

std::string versionOf(const data::RecordImage& image) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, image.data(), image.size(), nullptr, 0);
    return hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string memoText(const data::QVLRecord& rec) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < rec.ProblemLine.size(); ++i)
        if (!rec.ProblemLine[i].blank()) last = i + 1;
    std::string out;
    for (std::size_t i = 0; i < last; ++i) {
        if (i) out += '\n';
        out += shownText(rec.ProblemLine[i].view());
    }
    return out;
}

json problemJson(const data::QVLRecord& r, const std::string& version) {
    json text = json::array();
    for (const auto& line : r.ProblemLine) text.push_back(shownText(line.view()));
    return json{{"number", r.Number},
                {"openDate", dateJson(r.OpenDate)},
                {"closeDate", dateJson(r.CloseDate)},
                {"dept", shownText(r.Dept.view())},
                {"status", shownText(r.Status.view())},
                {"priority", r.Priority},
                {"assignTo", shownText(r.AssignTo.view())},
                {"userReporting", shownText(r.UserReporting.view())},
                {"description", shownText(r.Description.view())},
                {"reqdCompDate", dateJson(r.ReqdCompDate)},
                {"timeOpened", shownText(shownTime(r.TimeOpened.view()))},
                {"text", text},
                {"version", version}};
}

bool entriesFromJson(const json& body, Entries& out, FieldError& err) {
    if (!body.is_object()) return refuse(err, "body", "must be a JSON object");
    for (std::string_view name : kFields) {
        auto it = body.find(std::string(name));
        if (it == body.end()) continue;
        const json& v = *it;
        std::string s;
        if (v.is_null()) {
        } else if (v.is_string()) {
            s = v.get<std::string>();
        } else if (v.is_number_integer()) {
            s = std::to_string(v.get<std::int64_t>());
        } else if (name == "text" && v.is_array()) {
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (!v[i].is_string()) return refuse(err, name, "lines must be strings");
                if (i) s += '\n';
                s += v[i].get<std::string>();
            }
        } else {
            return refuse(err, name, "has a value of the wrong type");
        }
        out[std::string(name)] = s;
    }
    return true;
}

bool entriesFromBody(std::string_view body, Entries& out, FieldError& err) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return refuse(err, "body", "not JSON");
    return entriesFromJson(j, out, err);
}

Entries entriesFromParams(const std::multimap<std::string, std::string>& params,
                          std::span<const std::string_view> names) {
    Entries e;
    for (std::string_view n : names)
        if (auto it = params.lower_bound(std::string(n)); it != params.end() && it->first == n)
            e[std::string(n)] = it->second;
    return e;
}

bool wholeProblem(const Entries& in) {
    for (std::string_view name : kFields)
        if (name != "number" && name != "timeOpened" && !in.count(name)) return false;
    return true;
}

bool timeOpenedEntry(const Entries& in, data::QVLRecord& rec, FieldError& err) {
    const std::string* v = entry(in, "timeOpened");
    if (!v) return true;
    std::string t = *v;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    if (t.empty()) return true;
    // As shown, right-aligned in its 8 characters as the time was stored.
    if (t.size() > 8 || readValue(kTimePicture, t, 0) == 0) return refuse(err, "timeOpened", "not a time (H:MM:SS)");
    rec.TimeOpened = std::string(8 - t.size(), ' ') + t;
    return true;
}

bool applyEntries(const Entries& in, Purpose purpose, int year, const Lookups& lookups, data::QVLRecord& rec,
                  FieldError& err) {
    const bool change = purpose == Purpose::Change;
    std::optional<std::int64_t> number, priority;
    std::optional<DayNumber> openDate, closeDate, reqd;
    std::optional<std::string> dept, status, assign, user, desc;
    if (!numberEntry(in, "number", 1, 9999999, number, err)) return false;
    if (change) {
        if (!dateEntry(in, "openDate", year, openDate, err)) return false;
        if (!dateEntry(in, "closeDate", year, closeDate, err)) return false;
    }
    if (!textEntry(in, "dept", 15, change, false, rec.Dept.trimmed(), dept, err)) return false;
    if (change && !textEntry(in, "status", 1, true, true, rec.Status.trimmed(), status, err)) return false;
    // The update form refuses 0 and anything above 10; Report a Problem takes
    // a level from the table, or none.
    if (!numberEntry(in, "priority", change ? 1 : 0, change ? 10 : 999, priority, err)) return false;
    if (!textEntry(in, "assignTo", 15, true, false, rec.AssignTo.trimmed(), assign, err)) return false;
    if (!textEntry(in, "userReporting", 15, true, false, rec.UserReporting.trimmed(), user, err)) return false;
    if (!textEntry(in, "description", 30, true, true, rec.Description.trimmed(), desc, err)) return false;
    if (!dateEntry(in, "reqdCompDate", year, reqd, err)) return false;
    if (!change && !desc) return refuse(err, "description", "required");
    if (!change) {
        if (dept && !dept->empty()) {
            auto found = lookups.dept ? lookups.dept(*dept) : std::nullopt;
            if (!found) return refuse(err, "dept", "not in the department table");
            dept = *found;
        }
        if (assign && !assign->empty()) {
            auto found = lookups.assignee ? lookups.assignee(*assign) : std::nullopt;
            if (!found) return refuse(err, "assignTo", "not in the assignee table");
            assign = *found;
        }
        if (priority && *priority != 0 && !(lookups.priority && lookups.priority(int(*priority))))
            return refuse(err, "priority", "not in the priority table");
    }
    if (!memoEntry(in, rec, err)) return false;
    if (number) rec.Number = std::int32_t(*number);
    if (openDate) rec.OpenDate = *openDate;
    if (closeDate) rec.CloseDate = *closeDate;
    if (dept) rec.Dept = *dept;
    if (status) rec.Status = *status;
    if (priority) rec.Priority = std::int32_t(*priority);
    if (assign) rec.AssignTo = *assign;
    if (user) rec.UserReporting = *user;
    if (desc) rec.Description = *desc;
    if (reqd) rec.ReqdCompDate = *reqd;
    return true;
}

bool refuse(FieldError& err, std::string_view field, std::string_view text) {
    err.field = std::string(field);
    err.text = std::string(field) + ": " + std::string(text);
    return false;
}

}  // namespace qv::web
