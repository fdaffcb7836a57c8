// The eight listings of the problem log. All print the same record bands;
// they differ in the key order they read, the status filter of the two
// status listings, the title and first column-head line of their header, and
// the department listing's shorter page with its two-line footer.
#include <array>

#include "base/picture.h"
#include "printouts/printouts.h"

namespace qv {
namespace {

using reports::Band;
using reports::field;
using reports::linesOf;
using reports::memoLine;
using reports::pageNumber;
using reports::Piece;
using reports::recordField;
using reports::RecordReportDecl;
using reports::rep;
using reports::ReportDecl;
using reports::sp;
using reports::text;
using data::QVLRecord;

// ---- the record bands, shared by every listing ----

// Four lines: a blank one, then the record over three lines, the last of them
// its memo's first line.
constexpr Piece kDetailPieces[] = {
    text("\n\r"),
    field(recordField("Number"), kProblemNumberPicture), sp(2),
    field(recordField("OpenDate"), kDatePicture), sp(11),
    field(recordField("UserReporting"), kText15Picture), sp(1),
    field(recordField("Dept"), kText15Picture), text("\n\r"),
    field(recordField("TimeOpened"), kTimePicture), sp(1),
    field(recordField("CloseDate"), kDatePicture), sp(2),
    field(recordField("ReqdCompDate"), kDatePicture), sp(1),
    field(recordField("Description"), kText30Picture), sp(1),
    field(recordField("AssignTo"), kText15Picture), sp(1),
    field(recordField("Priority"), kTwoDigitPicture), sp(1),
    field(recordField("Status"), kText1Picture), text("\n\r"),
    sp(2), field(memoLine(1), 76), text("\r\n\r"),
};
constexpr Band kDetail{kDetailPieces, linesOf(kDetailPieces)};

// One more memo line, set by the run into band-local value 0.
constexpr Piece kContinuationPieces[] = {sp(2), field(reports::local(0), 76), text("\r\n\r")};
constexpr Band kContinuation{kContinuationPieces, linesOf(kContinuationPieces)};

constexpr Piece kSeparatorPieces[] = {rep('-', 80), text("\r\n\r")};
constexpr Band kSeparator{kSeparatorPieces, linesOf(kSeparatorPieces)};

constexpr Piece kEndPieces[] = {text("\r")};
constexpr Band kEnd{kEndPieces, linesOf(kEndPieces)};

// The page number on the page's last line, then the form feed.
constexpr Piece kFooterPieces[] = {sp(71), text("PAGE "), field(pageNumber(), kThreeDigitPicture),
                                   text("\r\n\r\f\r")};
constexpr Band kFooter{kFooterPieces, linesOf(kFooterPieces)};
// The department listing's: a blank line first.
constexpr Piece kDeptFooterPieces[] = {text("\n\r"), sp(71), text("PAGE "), field(pageNumber(), kThreeDigitPicture),
                                       text("\r\n\r\f\r")};
constexpr Band kDeptFooter{kDeptFooterPieces, linesOf(kDeptFooterPieces)};

static_assert(kDetail.lines == 4 && kContinuation.lines == 1 && kSeparator.lines == 1 && kEnd.lines == 0);
static_assert(kFooter.lines == 1 && kDeptFooter.lines == 2);

// ---- headers ----

// The first column-head line: its wording up to the department head, the
// department head, and "Pr S" at columns 76-79.
struct HeadLine {
    std::string_view requested;
    int gap;
    std::string_view department;
    int gapToPriority;
};
constexpr HeadLine kRequestedBy{"ProbNum/ OpenDate/ Reqsted  Requested By", 4, "Department", 21};
constexpr HeadLine kRequestBy{"ProbNum/ OpenDate/ Reqsted  Request by", 6, "Department", 21};
constexpr HeadLine kRequestedByLower{"ProbNum/ OpenDate/ Reqsted  Requested by", 4, "Department", 21};
constexpr HeadLine kNoDepartment{"ProbNum/ OpenDate/ Reqsted  Requested by", 35, "", 0};

// Six lines: the reset, "Ostrane Report" at column 26, the order's title at
// its column and a blank line, two column-head lines and the rule.
constexpr std::array<Piece, 18> listingHeader(std::string_view title, int titleColumn, HeadLine head) {
    return {
        text("\x1b" "E" " " "\x1b" "E"), sp(24), text("Ostrane Report\n\r"),
        sp(titleColumn - 1), text(title), text("\n\n\r"),
        text(head.requested), sp(head.gap), text(head.department), sp(head.gapToPriority), text("Pr S\n\r"),
        text("OpenTime Close"), sp(5), text("Compltn  ProbDesc"), sp(23), text("Assigned to\n\r"),
        rep('-', 80), text("\r\n\r"),
    };
}

constexpr auto kNumHeader = listingHeader("By NUMBER", 37, kRequestedBy);
constexpr auto kStatOpenHeader = listingHeader("By STATUS - OPEN", 33, kRequestBy);
constexpr auto kPriHeader = listingHeader("By PRIORITY", 36, kNoDepartment);
constexpr auto kDeptHeader = listingHeader("By DEPARTMENT", 35, kRequestedByLower);
constexpr auto kOpenDateHeader = listingHeader("By OPEN DATE", 35, kRequestedByLower);
constexpr auto kAssignHeader = listingHeader("By ASSIGNMENT", 35, kRequestedByLower);
constexpr auto kReqCompHeader = listingHeader("By REQUIRED COMPLETION DATE", 28, kNoDepartment);
constexpr auto kStatClosedHeader = listingHeader("By STATUS - CLOSED", 32, kRequestBy);

constexpr Band kHeaders[] = {
    {kNumHeader, linesOf(kNumHeader)},           {kStatOpenHeader, linesOf(kStatOpenHeader)},
    {kPriHeader, linesOf(kPriHeader)},           {kDeptHeader, linesOf(kDeptHeader)},
    {kOpenDateHeader, linesOf(kOpenDateHeader)}, {kAssignHeader, linesOf(kAssignHeader)},
    {kReqCompHeader, linesOf(kReqCompHeader)},   {kStatClosedHeader, linesOf(kStatClosedHeader)},
};

// ---- the listings ----

// Header lines 1-6, body 7-59, the page number on line 60.
constexpr ReportDecl listingReport(const Band& header) {
    return {.pageLength = 53, .header = &header, .footer = &kFooter};
}

constexpr ReportDecl kReports[] = {
    listingReport(kHeaders[0]),
    listingReport(kHeaders[1]),
    listingReport(kHeaders[2]),
    // Body 7-58, a blank line 59, the page number on line 60.
    {.pageLength = 52, .header = &kHeaders[3], .footer = &kDeptFooter},
    listingReport(kHeaders[4]),
    listingReport(kHeaders[5]),
    listingReport(kHeaders[6]),
    listingReport(kHeaders[7]),
};

constexpr RecordReportDecl listingDecl(const ReportDecl& report, data::Key key) {
    return {.report = report, .key = key, .detail = kDetail, .continuation = kContinuation, .lineValue = 0,
            .recordEnd = kSeparator, .runEnd = kEnd, .locals = 1};
}

constexpr RecordReportDecl kDecls[] = {
    listingDecl(kReports[0], QVLRecord::NumberKey),   listingDecl(kReports[1], QVLRecord::StatusKey),
    listingDecl(kReports[2], QVLRecord::PriorityKey), listingDecl(kReports[3], QVLRecord::DeptKey),
    listingDecl(kReports[4], QVLRecord::OpenDateKey), listingDecl(kReports[5], QVLRecord::AssignToKey),
    listingDecl(kReports[6], QVLRecord::ReqdCompDateKey), listingDecl(kReports[7], QVLRecord::StatusKey),
};

constexpr Listing kListings[] = {
    {"RPT_NUM", kDecls[0], ""},     {"RPT_STATOPN", kDecls[1], "Oo"}, {"RPT_PRI", kDecls[2], ""},
    {"RPT_DEPT", kDecls[3], ""},    {"RPT_OPNDATE", kDecls[4], ""},   {"RPT_ASSIGN", kDecls[5], ""},
    {"RPT_REQCMP", kDecls[6], ""},  {"RPT_STATCLS", kDecls[7], "Cc"},
};

// Records whose status is not one of the listing's are read and passed over.
class ListingCalls final : public reports::RunCalls {
public:
    ListingCalls(const data::QVLRecord& rec, std::string_view statuses) : rec_(rec), statuses_(statuses) {}
    Verdict read(reports::RecordRun&) override {
        if (statuses_.empty()) return Verdict::Print;
        return statuses_.find(rec_.Status.view()[0]) == std::string_view::npos ? Verdict::Skip : Verdict::Print;
    }

private:
    const data::QVLRecord& rec_;
    std::string_view statuses_;
};

}  // namespace

std::span<const Listing> listings() { return kListings; }

const Listing* findListing(std::string_view name) {
    for (const Listing& l : kListings)
        if (l.name == name) return &l;
    return nullptr;
}

reports::RunResult printListing(const Listing& listing, data::QvLogFile& log, Printer& printer,
                                std::int16_t& pageNumber, Windows* windows) {
    const reports::RecordSource records[] = {{&log.decl(), &log.rec}};
    ListingCalls calls(log.rec, listing.statuses);
    reports::RecordRun run(listing.decl, log, records, printer, pageNumber, windows);
    return run.run(calls);
}

}  // namespace qv
