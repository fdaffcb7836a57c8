// The code tables' update forms: departments, priority levels, assignees.
// Each is a small window over its table's list, with the message line in the
// frame's bottom edge.
#include <array>

#include "base/picture.h"
#include "app/field_rules.h"
#include "screen/screen_decl.h"
#include "app/station_form.h"

namespace qv {
namespace {

using forms::Form;
using forms::Verdict;

constexpr Attr kYellowOnBlue = attr(kYellow, kBlue);
constexpr Attr kWhiteOnBlue = attr(kWhite, kBlue);
constexpr Attr kBlackOnGrey = attr(kBlack, kLightGrey);
constexpr Attr kBlueOnGrey = attr(kBlue, kLightGrey);

// The fields' rules: the problem service's (app/field_rules.h).
constexpr const problems::FieldRule& kDeptRule = problems::rule(problems::Table::Dept, "dept");
constexpr const problems::FieldRule& kLevelRule = problems::rule(problems::Table::Pri, "priority");
constexpr const problems::FieldRule& kWordingRule = problems::rule(problems::Table::Pri, "description");
constexpr const problems::FieldRule& kAssigneeRule = problems::rule(problems::Table::Assign, "assignTo");

// The frame's bottom edge between its corners' neighbours: the brackets round
// the message line, with a blank cell on each side of it.
constexpr std::string_view kMessageBrackets = "[                                ]";

// A framed window of `rows` - 1 rows by `cols` - 2 columns (the rest is its
// shadow): title row, divider, the data row at row 4, the message line in
// the bottom edge starting `bracket` columns in.
constexpr std::array<Paint, 5> formPaint(int rows, int cols, int titleCol, std::string_view title, int bracket,
                                         Attr a) {
    return {paintBox(1, 1, rows - 1, cols - 2, kDoubleBox, a, true),
            paintDropShadow(1, 1, rows - 1, cols - 2),
            paintText(2, titleCol, title, a),
            paintSeparator(3, 1, cols - 2, kDoubleInDouble, a),
            paintText(rows - 1, bracket, kMessageBrackets, a)};
}

// ---- TAB_DEPTUPD: one department, 7 x 38 beside the list's bar ----

constexpr auto kDeptPaint = formPaint(7, 38, 9, "Department Add/Update", 2, kYellowOnBlue);
constexpr FieldDecl kDeptFields[] = {
    controlField(6, 34),
    entryField(4, 11, pictureOf(kDeptRule), textOptions(kDeptRule), kYellowOnBlue, kBlackOnGrey),
    controlField(4, 26),
    pauseField(4, 26),
};
constexpr DisplayDecl kMessageAt4[] = {{6, 4, &kText30Picture}};
constexpr ScreenDecl kDeptScreen{.rows = 7, .cols = 38, .row = 0, .col = 0, .colour = kYellowOnBlue,
                                 .paint = kDeptPaint, .fields = kDeptFields, .displays = kMessageAt4, .help = "MAIN"};

void bindDept(Form& f) { f.screen().bind(2, stationOf(f).QVD.Dept); }

constexpr forms::FormDecl kDeptForm{.screen = kDeptScreen, .writeField = 3, .bind = bindDept, .messageDisplay = 1};

// ---- UPD_PRI_TAB: one priority level, 8 x 40 at row 10, column 22 ----

constexpr auto kPriPaint = formPaint(8, 40, 8, "Priority Level Add/Update", 3, kWhiteOnBlue);
constexpr FieldDecl kPriFields[] = {
    controlField(7, 35),
    entryField(5, 6, pictureOf(kLevelRule), kRequired | kNumLock | kAutoAdvance, kWhiteOnBlue, kBlueOnGrey),
    entryField(5, 9, pictureOf(kWordingRule), textOptions(kWordingRule), kWhiteOnBlue, kBlueOnGrey),
    controlField(5, 34),
    pauseField(5, 34),
};
constexpr DisplayDecl kPriMessage[] = {{7, 5, &kText30Picture}};
constexpr ScreenDecl kPriScreen{.rows = 8, .cols = 40, .row = 10, .col = 22, .colour = kWhiteOnBlue,
                                .paint = kPriPaint, .fields = kPriFields, .displays = kPriMessage, .help = "MAIN"};

void bindPri(Form& f) {
    Station& st = stationOf(f);
    f.screen().bind(2, st.QVP.Priority);
    f.screen().bind(3, st.QVP.Description);
}

// A level lies between 1 and 10 and is no other level's.
Verdict checkLevel(Form& f) {
    Station& st = stationOf(f);
    if (!inRange(kLevelRule, st.QVP.Priority)) return Verdict::Reject;
    if (st.QVPRI.duplicate(data::QVPRecord::PriorityKey)) {
        f.setMessage("CREATES DUPLICATE ENTRY");
        return Verdict::Reject;
    }
    return Verdict::Pass;
}

constexpr forms::FieldRule kPriRules[] = {{2, checkLevel}};
constexpr forms::FormDecl kPriForm{.screen = kPriScreen, .writeField = 4, .bind = bindPri, .rules = kPriRules,
                                   .messageDisplay = 1};

// ---- UPD_ASSIGN: one assignee, 7 x 38 beside the list's bar ----

constexpr auto kAssignPaint = formPaint(7, 38, 13, "Assign Update", 2, kWhiteOnBlue);
constexpr FieldDecl kAssignFields[] = {
    controlField(6, 34),
    entryField(4, 12, pictureOf(kAssigneeRule), textOptions(kAssigneeRule), kWhiteOnBlue, kBlueOnGrey),
    controlField(4, 27),
    pauseField(4, 27),
};
constexpr ScreenDecl kAssignScreen{.rows = 7, .cols = 38, .row = 0, .col = 0, .colour = kWhiteOnBlue,
                                   .paint = kAssignPaint, .fields = kAssignFields, .displays = kMessageAt4,
                                   .help = "MAIN"};

void bindAssign(Form& f) { f.screen().bind(2, stationOf(f).QVA.AssignTo); }

constexpr forms::FormDecl kAssignForm{.screen = kAssignScreen, .writeField = 3, .bind = bindAssign,
                                      .messageDisplay = 1};

}  // namespace

void TAB_DEPTUPD(Station& st) { runForm(st, kDeptForm, st.QVDEPT); }
void UPD_PRI_TAB(Station& st) { runForm(st, kPriForm, st.QVPRI); }
void UPD_ASSIGN(Station& st) { runForm(st, kAssignForm, st.QVASSGN); }

}  // namespace qv
