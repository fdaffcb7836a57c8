// What the web station decodes from a request, from bytes: a query string
// of the problem list, a form body, or a JSON body, each as the server takes
// it (the query and form decoded by the HTTP library into parameters, then
// read by the station's own functions), applied to a problem as Report a
// Problem or a change applies it. Input: byte 0 says which (Q query, F form,
// J JSON), byte 1 which write (r report, c change), then the text. Besides
// no crash: a query taken has a limit in range and a cursor of this server's
// form; a problem changed by an entry reads back unchanged when its own JSON
// is sent as a change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <httplib.h>

#include "data/record_codec.h"
#include "data/records.h"
#include "problems/entries.h"
#include "web/json_parts.h"
#include "web/log_pages.h"
#include "web/problem_fields.h"
#include "web/web_text.h"

namespace {

using namespace qv;
using namespace qv::web;

constexpr int kYear = 2026;

std::vector<std::string_view> problemFieldNames() {
    std::vector<std::string_view> names;
    for (const problems::FieldRule& r : problems::rulesOf(problems::Table::Log)) names.push_back(r.name);
    return names;
}

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Code tables that hold a value when it begins with a letter, and the
// priority levels 1 to 10.
problems::Lookups tables() {
    problems::Lookups l;
    auto some = [](std::string_view v) -> std::optional<std::string> {
        if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) return std::nullopt;
        return upperCased(v);
    };
    l.dept = some;
    l.assignee = some;
    l.priority = [](std::int64_t p) { return p >= 1 && p <= 10; };
    return l;
}

std::vector<std::uint8_t> stored(const data::QVLRecord& r) {
    const data::FileDecl& d = data::QVLRecord::decl();
    std::vector<std::uint8_t> b(d.recordLength + d.memoLength);
    data::encodeRecord(d, &r, b.data());
    std::memcpy(b.data() + d.recordLength, data::memoBytes(d, &r), d.memoLength);
    return b;
}

// A problem's JSON, sent back as a change of it, changes nothing.
void requireRoundTrip(const data::QVLRecord& rec) {
    if (rec.Number < 1 || rec.Priority < 1 || rec.Priority > 10 || rec.Status.blank() || rec.Description.blank()) return;
    std::string body = problemJson(rec, "v").dump();
    Entries e;
    FieldError err;
    require(entriesFromBody(body, e, err), "a problem's own JSON is not taken as a body");
    data::QVLRecord again = rec;
    if (!problems::applyEntries(problems::Table::Log, problems::Purpose::Update, e, kYear, tables(), &again, err)) {
        std::fprintf(stderr, "fuzz: %s\n", err.text.c_str());
        require(false, "a problem's own JSON is refused as a change of it");
    }
    require(stored(again) == stored(rec), "a problem's own JSON sent as a change changes it");
}

void applyChecked(const Entries& e, problems::Purpose purpose) {
    data::QVLRecord rec;
    data::clearRecord(data::QVLRecord::decl(), &rec, data::Fill::Blank);
    FieldError err;
    if (!problems::applyEntries(problems::Table::Log, purpose, e, kYear, tables(), &rec, err)) {
        require(!err.field.empty() && !err.text.empty(), "an entry refused without saying which");
        return;
    }
    memoText(rec);
    requireRoundTrip(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const problems::Purpose purpose = data[1] % 2 ? problems::Purpose::Update : problems::Purpose::Report;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
        case 0: {  // Q: the problem list's query string
            httplib::Params params;
            httplib::detail::parse_query_text(text, params);
            std::multimap<std::string, std::string> p(params.begin(), params.end());
            LogQuery q;
            FieldError err;
            if (parseLogQuery(p, kYear, 50, q, err)) {
                require(q.order && q.limit >= 1 && q.limit <= kMaxLimit, "a query taken with a limit out of range");
            } else {
                require(!err.field.empty(), "a query refused without saying which field");
            }
            break;
        }
        case 1: {  // F: a form body
            httplib::Params params;
            httplib::detail::parse_query_text(text, params);
            applyChecked(entriesFromParams(params, problemFieldNames()), purpose);
            break;
        }
        case 2: {  // J: a JSON body
            Entries e;
            FieldError err;
            if (entriesFromBody(text, e, err)) applyChecked(e, purpose);
            else require(!err.field.empty(), "a body refused without saying which field");
            break;
        }
    }
    return 0;
}
