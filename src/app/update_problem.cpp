// Update LOG: every field of a problem editable, for an add, a change or a
// deletion from the log's lists; F9 opens the list of problems, departments
// or priority levels on the number, the department and the priority.
#include "base/picture.h"
#include "app/field_rules.h"
#include "app/problem_form_parts.h"
#include "app/problem_forms.h"

namespace qv {
namespace {

using forms::Form;
using forms::Verdict;

constexpr Attr kWhiteOnRed = attr(kWhite, kRed);
constexpr Attr kYellowOnRed = attr(kYellow, kRed);
constexpr Attr kBlinkingYellowOnRed = attr(kYellow, kRed, true);
constexpr Attr kBlinkingCyanOnRed = attr(kLightCyan, kRed, true);
constexpr Attr kLightCyanOnRed = attr(kLightCyan, kRed);
constexpr Attr kBlackOnGrey = attr(kBlack, kLightGrey);
constexpr Attr kWhiteOnBlue = attr(kWhite, kBlue);

constexpr std::array<Paint, 3> kFooter = {
    paintText(kFooterRow, 15, "[CTRL-ENTER:Done]", kWhiteOnRed),
    paintText(kFooterRow, 33, "[F10:Print]", kWhiteOnRed),
    paintText(kFooterRow, 46, "[                                ]", kWhiteOnRed),
};
constexpr auto kPaint = joined(problemFrame("[ Update LOG ]", kWhiteOnRed), kFooter);

enum Field : int { kControl = 1, kNumber, kOpenDate, kCloseDate, kDept, kStatus, kPriority, kAssignTo, kUser,
                   kDescription, kReqdCompDate, kText, kMessageLine, kWrite };

constexpr FieldDecl entry(At at, const Picture& pic, unsigned options, Attr colour = kYellowOnRed) {
    return entryField(at.row, at.col, pic, options, colour, kBlackOnGrey);
}

// Every field typed, as the problem service's rules say (app/field_rules.h).
constexpr FieldDecl typed(At at, const problems::FieldRule& r, Attr colour = kYellowOnRed) {
    return entry(at, pictureOf(r), textOptions(r), colour);
}

constexpr FieldDecl kFields[] = {
    controlField(5, 78),
    entry(kNumberAt, pictureOf(logRule("number")), kNumLock | kAutoAdvance),
    entry(kOpenDateAt, pictureOf(logRule("openDate")), kAutoAdvance),
    entry(kCloseDateAt, pictureOf(logRule("closeDate")), kAutoAdvance),
    typed(kDeptAt, logRule("dept")),
    typed(kStatusAt, logRule("status"), kBlinkingCyanOnRed),
    entry(kPriorityAt, pictureOf(logRule("priority")), kNumLock | kAutoAdvance, kBlinkingYellowOnRed),
    typed(kAssignToAt, logRule("assignTo")),
    typed(kUserAt, logRule("userReporting")),
    typed(kDescriptionAt, logRule("description")),
    entry(kReqdCompDateAt, pictureOf(logRule("reqdCompDate")), kNumLock | kAutoAdvance),
    textBoxField(kProblemTextAt.row, kProblemTextAt.col, kProblemTextRows, kProblemTextCols,
                 kUpperCase | kLeftJustify, kYellowOnRed, kWhiteOnBlue),
    entry({kFooterRow, 48}, kText30Picture, 0, kBlinkingYellowOnRed),
    controlField(kFooterRow, 78),
    pauseField(kFooterRow, 78),
};

constexpr DisplayDecl kDisplays[] = {
    {kTimeOpenedAt.row, kTimeOpenedAt.col, &kTimePicture, kLightCyanOnRed},
};

constexpr ScreenDecl kScreen{.rows = kProblemFormRows, .cols = kCols, .row = kProblemFormRow, .col = 1,
                             .colour = kWhiteOnRed, .paint = kPaint, .fields = kFields, .displays = kDisplays,
                             .help = "MAIN"};

void bind(Form& f) {
    Station& st = stationOf(f);
    Screen& s = f.screen();
    data::QVLRecord& r = st.QVL;
    s.bind(kNumber, r.Number);
    s.bind(kOpenDate, r.OpenDate);
    s.bind(kCloseDate, r.CloseDate);
    s.bind(kDept, r.Dept);
    s.bind(kStatus, r.Status);
    s.bind(kPriority, r.Priority);
    s.bind(kAssignTo, r.AssignTo);
    s.bind(kUser, r.UserReporting);
    s.bind(kDescription, r.Description);
    s.bind(kReqdCompDate, r.ReqdCompDate);
    s.bind(kText, r.ProblemLine);
    s.bind(kMessageLine, st.Message);
}

// The time the problem was opened, and the message line, which the form
// changes between fields.
void refresh(Form& f) {
    f.screen().setDisplay(1, stationOf(f).QVL.TimeOpened.view());
    f.screen().displayField(kMessageLine);
}

// F9 on the number: the list of problems. The buffer may then hold another
// problem, which the form shows; with nothing chosen the number is edited
// again unchecked. A change goes on as a change of the problem chosen, so
// that completing never writes it over the one the form was opened on.
Verdict checkNumber(Form& f) {
    Station& st = stationOf(f);
    if (f.screen().lastKey() == kF9) {
        f.screen().takeField(kNumber);
        const bool chosen = lookUpProblem(f);
        if (chosen && f.action() == kActionChange) f.changeRecordRead();
        f.screen().displayFields();
        if (!chosen) {
            f.screen().select(kNumber);
            return Verdict::Selected;
        }
    }
    if (!inRange(logRule("number"), st.QVL.Number)) return Verdict::Reject;
    return numberTaken(f) ? Verdict::Reject : Verdict::Pass;
}

// F9 on a code field: its list; with nothing chosen the field is edited again.
template <bool (*lookUp)(Form&), int field>
bool lookedUp(Form& f, Verdict& verdict) {
    if (f.screen().lastKey() != kF9) return true;
    f.screen().takeField(field);
    if (lookUp(f)) {
        f.screen().displayField(field);
        return true;
    }
    f.screen().select(field);
    verdict = Verdict::Selected;
    return false;
}

Verdict checkDept(Form& f) {
    Verdict v = Verdict::Pass;
    lookedUp<lookUpDepartment, kDept>(f, v);
    return v;
}

// Levels run from 1 to 10.
Verdict checkPriority(Form& f) {
    Verdict v = Verdict::Pass;
    if (!lookedUp<lookUpPriority, kPriority>(f, v)) return v;
    return inRange(logRule("priority"), stationOf(f).QVL.Priority) ? Verdict::Pass : Verdict::Reject;
}

constexpr forms::FieldRule kRules[] = {
    {kNumber, checkNumber},     {kOpenDate, noLookUp},     {kCloseDate, noLookUp}, {kDept, checkDept},
    {kStatus, noLookUp},        {kPriority, checkPriority}, {kAssignTo, noLookUp},  {kUser, noLookUp},
    {kDescription, noLookUp},   {kReqdCompDate, noLookUp}, {kText, noLookUp},      {kMessageLine, noLookUp},
};

constexpr forms::HotKey kHotKeys[] = {{kF10, printMemo}, {alt('D'), commandShell}, {kF9, nullptr},
                                       {kHistoryKey, showProblemHistory}};

constexpr forms::FormDecl kForm{.screen = kScreen, .writeField = kWrite, .bind = bind, .rules = kRules,
                                .hotKeys = kHotKeys, .refresh = refresh};

}  // namespace

void updateProblem(Station& st, const ProblemCalls& calls) { runProblemForm(st, calls, kForm); }

void RPT_QVLOGFRM(Station& st) { updateProblem(st, kStationProblemCalls); }

}  // namespace qv
