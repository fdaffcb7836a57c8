/*
 * Writes a problem, or a page of problems, as compact JSON by building Boost.JSON objects whose
 * storage all comes from one monotonic pool per answer, then serializing them to a std::string.
 * fillProblem puts the thirteen keys in their fixed order and serves both writers. logPageText
 * calls it once per row, with every row in the same pool and sharing one scratch string.
 */
#include "web/json_text.h"

#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "web/web_text.h"

namespace qv::web {
namespace {

namespace bj = boost::json;

// A problem's values, built in the answer's pool. `scratch` carries each
// text from the code page to UTF-8 without an allocation of its own.
void fillProblem(bj::object& o, const data::QVLRecord& r, std::string_view version, std::string& scratch) {
    // Each call overwrites scratch, so the returned view holds only until the next text or date
    // call; emplace copies it into the object's storage before then.
    auto text = [&](std::string_view cp437) -> bj::string_view {
        scratch.clear();
        appendShownText(scratch, cp437);
        return scratch;
    };
    auto date = [&](const char* key, DayNumber d) {
        // An empty isoDate result is written as JSON null rather than as an empty string.
        scratch = isoDate(d);
        if (scratch.empty())
            o.emplace(key, nullptr);
        else
            o.emplace(key, bj::string_view(scratch));
    };
    o.reserve(13);
    o.emplace("number", r.Number);
    date("openDate", r.OpenDate);
    date("closeDate", r.CloseDate);
    o.emplace("dept", text(r.Dept.view()));
    o.emplace("status", text(r.Status.view()));
    o.emplace("priority", r.Priority);
    o.emplace("assignTo", text(r.AssignTo.view()));
    o.emplace("userReporting", text(r.UserReporting.view()));
    o.emplace("description", text(r.Description.view()));
    date("reqdCompDate", r.ReqdCompDate);
    o.emplace("timeOpened", text(shownTime(r.TimeOpened.view())));
    // emplace returns the inserted element, so the array is filled in place after its key is set,
    // which keeps "text" before "version" in the output.
    bj::array& lines = o.emplace("text", bj::array()).first->value().as_array();
    lines.reserve(r.ProblemLine.size());
    for (const auto& line : r.ProblemLine) lines.emplace_back(text(line.view()));
    o.emplace("version", bj::string_view(version.data(), version.size()));
}

// A problem comes to some 1,100 bytes of values.
constexpr std::size_t kProblemBytes = 2048;

}  // namespace

std::string problemText(const data::QVLRecord& rec, std::string_view version) {
    // The first 2048 bytes come from this stack buffer, and the pool goes to the heap only if a
    // problem outgrows it. o is declared after pool, so it is destroyed first and never outlives
    // its storage.
    unsigned char first[kProblemBytes];
    bj::monotonic_resource pool(first, sizeof first);
    bj::object o(&pool);
    std::string scratch;
    scratch.reserve(128);
    fillProblem(o, rec, version, scratch);
    return bj::serialize(o);
}

std::string logPageText(const LogPage& page) {
    // Sized for one 2048-byte share per row plus one for the outer object: 50 rows give an initial
    // block of 51 × 2048 = 104,448 bytes.
    bj::monotonic_resource pool(kProblemBytes * (page.rows.size() + 1));
    // A storage_ptr to a resource it does not own; every row object below is given sp, so its
    // values land in the same pool.
    bj::storage_ptr sp(&pool);
    std::string scratch;
    scratch.reserve(128);
    bj::object answer(sp);
    bj::array& rows = answer.emplace("problems", bj::array()).first->value().as_array();
    rows.reserve(page.rows.size());
    for (const LogRow& r : page.rows) fillProblem(rows.emplace_back(bj::object(sp)).as_object(), r.rec, r.version, scratch);
    // An empty cursor is written as null, meaning there is no such page.
    auto cursor = [&](const char* key, const std::string& c) {
        if (c.empty())
            answer.emplace(key, nullptr);
        else
            answer.emplace(key, bj::string_view(c));
    };
    cursor("next", page.next);
    cursor("prev", page.prev);
    return bj::serialize(answer);
}

}  // namespace qv::web
