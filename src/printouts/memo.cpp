// The assignment memo: one problem, as stored under the number in the
// problem log's record buffer, printed as an inter-office memo to its
// assignee: the report run over that one record. A finished memo always
// takes 60 lines, without a form feed, so memos follow each other at 60-line
// intervals. The caller's record buffer and memo are given back as they were.
#include "base/picture.h"
#include "printouts/printouts.h"

namespace qv {
namespace {

using reports::Band;
using reports::field;
using reports::linesOf;
using reports::local;
using reports::memoLine;
using reports::Piece;
using reports::recordField;
using reports::RecordReportDecl;
using reports::rep;
using reports::ReportDecl;
using reports::sp;
using reports::text;

// Band-local values.
enum MemoValue : int { kLine, kMemoDate, kMemoTime, kPriorityText, kStatusText, kMemoValues };

constexpr Piece kHeaderPieces[] = {
    sp(7), text("\x1b" "E" " " "\x1b" "E"), sp(53), text("INTER-OFFICE MEMO\n"),
    text("\r"), sp(27), text("\n"),
    text("\r"), sp(2), rep('-', 76), text("\n\n"),
    text("\r  To       : "), field(recordField("AssignTo"), kText15Picture), text("\n\n"),
    text("\r  From     : Ostrane System\n\n"),
    text("\r  Date     : "), field(local(kMemoDate), 8), text(" ["), field(local(kMemoTime), 8), text("]\n\n"),
    text("\r  Subject  : "), field(recordField("Description"), kText30Picture), text("\n\n\n"),
    text("\r"), sp(2), rep('-', 76), text("\n"),
    text("\r  Request# : "), field(recordField("Number"), kProblemNumberPicture), sp(33), text("Open Date"), sp(6),
    text(": "), field(recordField("OpenDate"), kDatePicture), text("\n"),
    text("\r  Priority : "), field(recordField("Priority"), kTwoDigitPicture), text(" - "),
    field(local(kPriorityText), 25), sp(10), text("Reqd Comp Date : "),
    field(recordField("ReqdCompDate"), kDatePicture), text("\n"),
    text("\r  Curr Stat: "), field(local(kStatusText), 7), sp(33), text("Close Date"), sp(5), text(": "),
    field(recordField("CloseDate"), kDatePicture), text("\n"),
    text("\r  User/Dept: "), field(recordField("UserReporting"), kText15Picture), text(" / "),
    field(recordField("Dept"), kText15Picture), sp(7), text("Time Opened"), sp(4), text(": "),
    field(recordField("TimeOpened"), kTimePicture), text("\n"),
    text("\r"), sp(2), rep('-', 76), text("\n\n"),
    text("\r  The following Problem Request has been received and assigned to you.\n\n"),
    text("\r  Please review the following request:\n\n"),
    text("\r  -------\r\n\r"),
};
constexpr Band kHeader{kHeaderPieces, linesOf(kHeaderPieces)};

constexpr Piece kDetailPieces[] = {sp(2), field(memoLine(1), 76), text("\r\n\r")};
constexpr Band kDetail{kDetailPieces, linesOf(kDetailPieces)};

constexpr Piece kContinuationPieces[] = {sp(2), field(local(kLine), 76), text("\r\n\r")};
constexpr Band kContinuation{kContinuationPieces, linesOf(kContinuationPieces)};

constexpr Piece kEndPieces[] = {text("\r")};
constexpr Band kEnd{kEndPieces, linesOf(kEndPieces)};

constexpr Piece kClosingPieces[] = {
    text("  -------\n\n\r  If you have any question, please call.\n\n\n\r  Thank you.\r\n\r"),
};
constexpr Band kClosing{kClosingPieces, linesOf(kClosingPieces)};

// No page number and no form feed: the fill before it brings the memo to
// its 35 body lines.
constexpr Piece kFooterPieces[] = {text("\r")};
constexpr Band kFooter{kFooterPieces, linesOf(kFooterPieces)};

static_assert(kHeader.lines == 25 && kDetail.lines == 1 && kContinuation.lines == 1 && kClosing.lines == 6);

constexpr ReportDecl kMemoReport{.pageLength = 35, .header = &kHeader, .footer = &kFooter};

// The problem stored under the number in the record buffer; the caller's
// record comes back when the run ends.
constexpr RecordReportDecl kMemo{.report = kMemoReport, .key = data::QVLRecord::NumberKey,
                                 .records = reports::Selection::OneByKey, .detail = kDetail,
                                 .continuation = kContinuation, .lineValue = kLine, .recordEnd = kEnd,
                                 .runEnd = kClosing, .locals = kMemoValues};

// The date and time it is printed, and the problem's priority and status in
// words; a number with no problem stored under it has neither.
class MemoCalls final : public reports::RunCalls {
public:
    MemoCalls(const data::QVLRecord& problem, data::QvPriFile& priorities, const Clock& clock)
        : problem_(problem), priorities_(priorities), clock_(clock) {}

    void fill(reports::RecordRun& run) override {
        reports::BandValues& v = run.values();
        v.setLocal(kMemoDate, formatValue(kDatePicture, clock_.today()));
        v.setLocal(kMemoTime, formatValue(kTimePicture, clock_.now()));
        if (!run.recordFound()) {
            v.setLocal(kPriorityText, "");
            v.setLocal(kStatusText, "");
            return;
        }
        priorities_.rec.Priority = problem_.Priority;
        priorities_.get(data::QVPRecord::PriorityKey);
        if (priorities_.errorCode() != 0) priorities_.clear(data::Fill::Blank);
        v.setLocal(kPriorityText, priorities_.rec.Description.view());
        v.setLocal(kStatusText, problem_.Status.view()[0] == 'O' ? "OPEN" : "CLOSE");
    }

private:
    const data::QVLRecord& problem_;
    data::QvPriFile& priorities_;
    const Clock& clock_;
};

}  // namespace

reports::RunResult printAssignmentMemo(data::QvLogFile& log, data::QvPriFile& priorities, const Clock& clock,
                                       Printer& printer, std::int16_t& pageNumber, Windows* windows) {
    const reports::RecordSource records[] = {{&log.decl(), &log.rec}};
    MemoCalls calls(log.rec, priorities, clock);
    reports::RecordRun run(kMemo, log, records, printer, pageNumber, windows);
    return run.run(calls);
}

}  // namespace qv
