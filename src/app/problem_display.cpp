// The display form: a problem chosen by its number (F9 opens the list of
// problems), shown with the first 12 lines of its text; only the number and
// the close date can be typed.
//
// What a completion writes follows the number on the form: the problem read
// from the log under that number is changed under the multi-station
// protocol, and a number that is no problem's yet is added. After a write
// the form starts again on an empty record.
#include "base/picture.h"
#include "app/field_rules.h"
#include "app/problem_form_parts.h"
#include "app/problem_forms.h"

namespace qv {
namespace {

using forms::Form;
using forms::Verdict;

constexpr Attr kWhiteOnBlue = attr(kWhite, kBlue);
constexpr Attr kYellowOnBlue = attr(kYellow, kBlue);
constexpr Attr kBlinkingYellowOnBlue = attr(kYellow, kBlue, true);
constexpr Attr kLightCyanOnBlue = attr(kLightCyan, kBlue);

constexpr std::array<Paint, 2> kFooter = {
    paintText(kFooterRow, 68, "[ ESC:Exit ]", kWhiteOnBlue),
    // The text's lines are drawn in the colour found at their first cell.
    paintRecolour(kProblemTextAt.row, kProblemTextAt.col, kProblemTextRows, kProblemTextCols, kLightCyanOnBlue),
};
constexpr auto kPaint = joined(problemFrame("[ Report Log Display ]", kWhiteOnBlue), kFooter);

enum Field : int { kControl = 1, kNumber, kCloseDate, kWrite };

constexpr FieldDecl kFields[] = {
    controlField(6, 79),
    entryField(kNumberAt.row, kNumberAt.col, pictureOf(logRule("number")), kNumLock | kAutoAdvance, kYellowOnBlue),
    entryField(kCloseDateAt.row, kCloseDateAt.col, pictureOf(logRule("closeDate")), kAutoAdvance, kYellowOnBlue),
    controlField(2, 57),
    pauseField(2, 57),
};

enum Display : int { kOpenDateShown = 1, kDeptShown, kStatusShown, kPriorityShown, kAssignToShown, kUserShown,
                     kDescriptionShown, kReqdCompDateShown, kTimeShown };
constexpr DisplayDecl kDisplays[] = {
    {kOpenDateAt.row, kOpenDateAt.col, &kDatePicture, kYellowOnBlue},
    {kDeptAt.row, kDeptAt.col, &kText15Picture, kYellowOnBlue},
    {kStatusAt.row, kStatusAt.col, &kText1Picture, kBlinkingYellowOnBlue},
    {kPriorityAt.row, kPriorityAt.col, &kTwoDigitPicture, kBlinkingYellowOnBlue},
    {kAssignToAt.row, kAssignToAt.col, &kText15Picture, kYellowOnBlue},
    {kUserAt.row, kUserAt.col, &kText15Picture, kYellowOnBlue},
    {kDescriptionAt.row, kDescriptionAt.col, &kText30Picture, kYellowOnBlue},
    {kReqdCompDateAt.row, kReqdCompDateAt.col, &kDatePicture, kBlinkingYellowOnBlue},
    {kTimeOpenedAt.row, kTimeOpenedAt.col, &kTimePicture, kLightCyanOnBlue},
};

constexpr ScreenDecl kScreen{.rows = kProblemFormRows, .cols = kCols, .row = kProblemFormRow, .col = 1,
                             .colour = kWhiteOnBlue, .paint = kPaint, .fields = kFields, .displays = kDisplays,
                             .help = "MAIN"};

void bind(Form& f) {
    Station& st = stationOf(f);
    f.screen().bind(kNumber, st.QVL.Number);
    f.screen().bind(kCloseDate, st.QVL.CloseDate);
}

void refresh(Form& f) {
    const data::QVLRecord& r = stationOf(f).QVL;
    Screen& s = f.screen();
    s.setDisplay(kOpenDateShown, r.OpenDate);
    s.setDisplay(kDeptShown, r.Dept.view());
    s.setDisplay(kStatusShown, r.Status.view());
    s.setDisplay(kPriorityShown, r.Priority);
    s.setDisplay(kAssignToShown, r.AssignTo.view());
    s.setDisplay(kUserShown, r.UserReporting.view());
    s.setDisplay(kDescriptionShown, r.Description.view());
    s.setDisplay(kReqdCompDateShown, r.ReqdCompDate);
    s.setDisplay(kTimeShown, r.TimeOpened.view());
    s.setColour(s.canvas().cell(kProblemTextAt.row, kProblemTextAt.col).attr);
    for (int line = 0; line < kProblemTextRows; ++line)
        s.showText(kProblemTextAt.row + line, kProblemTextAt.col, r.ProblemLine[std::size_t(line)].view());
    s.resetColour();
}

// The number of the problem the form read from the log (its reference
// image), or 0 when it shows none.
std::int32_t numberRead(Form& f) {
    if (f.recordRead() == 0) return 0;
    data::QvLogFile& log = stationOf(f).QVLOG;
    std::int32_t n = 0;
    data::keepingRecord(log, [&] {
        log.setImage(f.reference());
        n = log.rec.Number;
    });
    return n;
}

Verdict checkNumber(Form& f) {
    Station& st = stationOf(f);
    if (f.screen().lastKey() == kF9) {
        f.screen().takeField(kNumber);
        // The problem chosen is the one a completion changes.
        if (lookUpProblem(f)) {
            f.changeRecordRead();
        } else {
            f.screen().displayFields();
            f.screen().select(kNumber);
            return Verdict::Selected;
        }
    }
    if (!inRange(logRule("number"), st.QVL.Number)) return Verdict::Reject;
    if (st.QVL.Number == numberRead(f)) return Verdict::Pass;
    if (numberTaken(f)) return Verdict::Reject;
    // A number no problem has: the completion adds it.
    f.addAsNew();
    return Verdict::Pass;
}

// A close date belongs to a problem: with no number on the form the operator
// is sent to the number, and nothing is written.
Verdict checkCloseDate(Form& f) {
    if (f.screen().lastKey() == kF9) return Verdict::Reject;
    if (stationOf(f).QVL.Number != 0) return Verdict::Pass;
    f.screen().beep();
    f.screen().select(kNumber);
    return Verdict::Selected;
}

constexpr forms::FieldRule kRules[] = {{kNumber, checkNumber}, {kCloseDate, checkCloseDate}};

constexpr forms::HotKey kHotKeys[] = {{kF10, printMemo}, {alt('D'), commandShell}, {kF9, nullptr},
                                       {kHistoryKey, showProblemHistory}};

// After a write the form goes on with an empty record and the close date;
// a deletion ends it.
bool written(Form& f) {
    if (f.operation() == data::Operation::Delete) return false;
    data::QvLogFile& log = stationOf(f).QVLOG;
    log.clear();
    log.get(0);
    f.changeRecordRead();
    f.screen().select(kCloseDate);
    return true;
}

constexpr forms::FormDecl kForm{.screen = kScreen, .writeField = kWrite, .bind = bind, .rules = kRules,
                                .hotKeys = kHotKeys, .refresh = refresh, .afterWrite = written};

}  // namespace

void showProblem(Station& st, const ProblemCalls& calls) {
    st.QVLOG.clear();
    st.QVLOG.get(0);
    runProblemForm(st, calls, kForm);
}

void RPT_QVLOGINQ(Station& st) { showProblem(st, kStationProblemCalls); }

}  // namespace qv
