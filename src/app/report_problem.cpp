// Report a Problem: a new problem with its number proposed, today's date,
// status "O" and the time filled in, the department, priority and assignee
// chosen from their lists as their fields are reached.
#include "base/picture.h"
#include "app/field_rules.h"
#include "data/numbering.h"
#include "app/problem_form_parts.h"
#include "app/problem_forms.h"

namespace qv {
namespace {

using forms::Form;
using forms::Verdict;

constexpr Attr kWhiteOnGreen = attr(kWhite, kGreen);
constexpr Attr kYellowOnGreen = attr(kYellow, kGreen);
constexpr Attr kBlinkingOnGreen = attr(kWhite, kGreen, true);
constexpr Attr kDarkGreyOnGreen = attr(kDarkGrey, kGreen);

constexpr std::array<Paint, 4> kFooter = {
    paintText(kFooterRow, 39, "[ Ctrl-Enter:Done  F8:Browse  F10:Print ]", kWhiteOnGreen),
    paintRecolour(kFooterRow, 52, 1, 4, kDarkGreyOnGreen),
    paintRecolour(kFooterRow, 61, 1, 6, kDarkGreyOnGreen),
    paintRecolour(kFooterRow, 73, 1, 5, kDarkGreyOnGreen),
};
constexpr auto kPaint = joined(problemFrame("[ Report Log ]", kWhiteOnGreen), kFooter);

enum Field : int { kControl = 1, kNumber, kDept, kPriority, kAssignTo, kUser, kDescription, kReqdCompDate, kText, kWrite };

constexpr FieldDecl kFields[] = {
    controlField(5, 78),
    entryField(kNumberAt.row, kNumberAt.col, pictureOf(logRule("number")), kRequired | kNumLock | kAutoAdvance,
               kYellowOnGreen),
    // The look-up fields complete as soon as they are reached.
    controlField(kDeptAt.row, kDeptAt.col),
    controlField(kPriorityAt.row, kPriorityAt.col),
    controlField(kAssignToAt.row, kAssignToAt.col),
    goingBackTo(entryField(kUserAt.row, kUserAt.col, pictureOf(logRule("userReporting")),
                           textOptions(logRule("userReporting")), kYellowOnGreen),
                kAssignTo),
    entryField(kDescriptionAt.row, kDescriptionAt.col, pictureOf(logRule("description")),
               textOptions(logRule("description")), kYellowOnGreen),
    entryField(kReqdCompDateAt.row, kReqdCompDateAt.col, pictureOf(logRule("reqdCompDate")), kNumLock | kAutoAdvance,
               kYellowOnGreen),
    textBoxField(kProblemTextAt.row, kProblemTextAt.col, kProblemTextRows, kProblemTextCols,
                 kUpperCase | kLeftJustify, kYellowOnGreen),
    controlField(6, 79),
    pauseField(6, 79),
};

enum Display : int { kOpenDateShown = 1, kCloseDateShown, kStatusShown, kTimeShown, kDeptShown, kPriorityShown,
                     kAssignToShown };
constexpr DisplayDecl kDisplays[] = {
    {kOpenDateAt.row, kOpenDateAt.col, &kDatePicture},
    {kCloseDateAt.row, kCloseDateAt.col, &kDatePicture},
    {kStatusAt.row, kStatusAt.col, &kText1Picture, kBlinkingOnGreen},
    {kTimeOpenedAt.row, kTimeOpenedAt.col, &kTimePicture},
    {kDeptAt.row, kDeptAt.col, &kText15Picture},
    {kPriorityAt.row, kPriorityAt.col, &kTwoDigitPicture, kBlinkingOnGreen},
    {kAssignToAt.row, kAssignToAt.col, &kText15Picture},
};

constexpr ScreenDecl kScreen{.rows = kProblemFormRows, .cols = kCols, .row = kProblemFormRow, .col = 1,
                             .colour = kWhiteOnGreen, .paint = kPaint, .fields = kFields, .displays = kDisplays,
                             .help = "MAIN"};

void bind(Form& f) {
    Station& st = stationOf(f);
    Screen& s = f.screen();
    s.bind(kNumber, st.QVL.Number);
    s.bind(kUser, st.QVL.UserReporting);
    s.bind(kDescription, st.QVL.Description);
    s.bind(kReqdCompDate, st.QVL.ReqdCompDate);
    s.bind(kText, st.QVL.ProblemLine);
}

// The codes chosen from the lists.
void showCodes(Form& f) {
    const data::QVLRecord& r = stationOf(f).QVL;
    Screen& s = f.screen();
    s.setDisplay(kDeptShown, r.Dept.view());
    s.setDisplay(kPriorityShown, r.Priority);
    s.setDisplay(kAssignToShown, r.AssignTo.view());
}

// Shows the close date and the codes, and stamps the problem with today's date, the open
// status and the time: the values themselves, so a year is never taken back
// from its two digits on the screen.
void refresh(Form& f) {
    Station& st = stationOf(f);
    Screen& s = f.screen();
    s.setDisplay(kCloseDateShown, st.QVL.CloseDate);
    showCodes(f);
    const DayNumber today = st.clock.today();
    const TimeNumber now = st.clock.now();
    s.setDisplay(kOpenDateShown, today);
    s.setDisplay(kStatusShown, "O");
    s.setDisplay(kTimeShown, now);
    st.QVL.OpenDate = today;
    st.QVL.Status = "O";
    st.QVL.TimeOpened = formatValue(kTimePicture, now);
}

Verdict numberFree(Form& f) {
    if (!inRange(logRule("number"), stationOf(f).QVL.Number)) return Verdict::Reject;
    return numberTaken(f) ? Verdict::Reject : Verdict::Pass;
}

// A look-up field: the list opens when the field is reached, and the code
// chosen is shown at once; with nothing chosen the operator is taken back to
// the field before.
template <bool (*lookUp)(Form&), int back>
Verdict chooseCode(Form& f) {
    if (lookUp(f)) {
        showCodes(f);
        return Verdict::Pass;
    }
    f.screen().select(back);
    return Verdict::Selected;
}

constexpr forms::FieldRule kRules[] = {
    {kNumber, numberFree},
    {kDept, chooseCode<lookUpDepartment, kNumber>},
    {kPriority, chooseCode<lookUpPriority, kDept>},
    {kAssignTo, chooseCode<lookUpAssignee, kPriority>},
};

// The display form, over this one; the problem being reported is back in the
// buffer afterwards.
void browseProblems(Form& f) {
    keepingRecord(f, [&] { showProblem(stationOf(f), problemCallsOf(f)); });
}

constexpr forms::HotKey kHotKeys[] = {{kF8, browseProblems}, {kF10, printMemo}, {alt('D'), commandShell}};

// After the add: nothing is left in the buffer, and the caller sees Action 2.
bool written(Form& f) {
    Station& st = stationOf(f);
    f.setAction(kActionChange);
    st.QVLOG.clear();
    st.QVLOG.get(0);
    return false;
}

constexpr forms::FormDecl kForm{.screen = kScreen, .writeField = kWrite, .bind = bind, .rules = kRules,
                                .hotKeys = kHotKeys, .refresh = refresh, .afterWrite = written};

}  // namespace

void reportProblem(Station& st, const ProblemCalls& calls) {
    data::QvLogFile& log = st.QVLOG;
    st.Action = kActionAdd;
    // The highest number + 100, or the next free number that fits; 0 (which
    // the operator must replace) only when the log has no number left.
    const std::int32_t proposed = data::proposeProblemNumber(log, data::kReportNumberStep).value_or(0);
    log.clear();
    // No current record, so that every problem's number counts as taken.
    log.get(0);
    st.QVL.Number = proposed;
    runProblemForm(st, calls, kForm);
}

void RPT_QVLOG(Station& st) { reportProblem(st, kStationProblemCalls); }

}  // namespace qv
