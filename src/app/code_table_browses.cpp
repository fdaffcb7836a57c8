// The code-table lists: each a small window with a double frame, a title row
// and a divider, the rows in black on light grey under a bar of light grey on
// black, and a shadow. No locator, no memo and no command shell here.
#include "app/code_table_browses.h"

#include "screen/screen_decl.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace code_tables {
namespace {

constexpr Attr kRowColour = attr(kBlack, kLightGrey);
constexpr Attr kBar = attr(kLightGrey, kBlack);

// The frame of a list window: a double box of the window's size less the
// shadow (one row, two columns), the divider under the title row, the title.
constexpr std::array<Paint, 4> framePaint(int rows, int cols, int titleCol, std::string_view title, Attr colour) {
    return {paintBox(1, 1, rows - 1, cols - 2, kDoubleBox, colour, true),
            paintSeparator(3, 1, cols - 2, kDoubleInDouble, colour), paintText(2, titleCol, title, colour),
            paintDropShadow(1, 1, rows - 1, cols - 2)};
}

// The two control fields, at the cell right of the title, and the list from
// window row 4, column 3.
constexpr std::array<FieldDecl, 3> listFields(int titleCol, std::string_view title, int rows, int barWidth) {
    const int after = titleCol + int(title.size());
    return {controlField(2, after), controlField(2, after), pointField(4, 3, rows, barWidth, kRowColour, kBar)};
}

// ---- departments: 10 x 23 at row 9, column 31, white on blue ----

constexpr std::string_view kDeptTitle = "Departments";
constexpr auto kDeptPaint = framePaint(10, 23, 6, kDeptTitle, attr(kWhite, kBlue));
constexpr auto kDeptFields = listFields(6, kDeptTitle, 5, 17);
constexpr DisplayDecl kDeptDisplays[] = {{4, 4, &kText15Picture, kRowColour}};
constexpr ScreenDecl kDeptScreen{.rows = 10, .cols = 23, .row = 9, .col = 31, .colour = attr(kWhite, kBlue),
                                 .paint = kDeptPaint, .fields = kDeptFields, .displays = kDeptDisplays,
                                 .help = "MAIN"};
constexpr std::string_view kDeptColumns[] = {"Dept"};

// ---- priority levels: 11 x 34 at row 8, column 25, white on cyan ----

constexpr std::string_view kPriTitle = "Priority Level";
constexpr auto kPriPaint = framePaint(11, 34, 10, kPriTitle, attr(kWhite, kCyan));
constexpr auto kPriFields = listFields(10, kPriTitle, 6, 28);
constexpr DisplayDecl kPriDisplays[] = {{4, 3, &kTwoDigitPicture, kRowColour}, {4, 6, &kText25Picture, kRowColour}};
constexpr ScreenDecl kPriScreen{.rows = 11, .cols = 34, .row = 8, .col = 25, .colour = attr(kWhite, kCyan),
                                .paint = kPriPaint, .fields = kPriFields, .displays = kPriDisplays,
                                .help = "MAIN"};
constexpr std::string_view kPriColumns[] = {"Priority", "Description"};

// ---- assignees: 8 x 23 beside the field being edited ----

constexpr std::string_view kAssignTitle = "Assign to";
constexpr auto kAssignFields = listFields(7, kAssignTitle, 3, 17);
constexpr DisplayDecl kAssignDisplays[] = {{4, 4, &kText15Picture, kRowColour}};
constexpr std::string_view kAssignColumns[] = {"AssignTo"};

constexpr ScreenDecl assignScreen(std::span<const Paint> paint, Attr colour) {
    return {.rows = 8, .cols = 23, .row = 0, .col = 0, .colour = colour, .paint = paint, .fields = kAssignFields,
            .displays = kAssignDisplays, .help = "MAIN"};
}
constexpr auto kAssignPaint = framePaint(8, 23, 7, kAssignTitle, attr(kWhite, kCyan));
constexpr ScreenDecl kAssignScreen = assignScreen(kAssignPaint, attr(kWhite, kCyan));
constexpr auto kAssignLookupPaint = framePaint(8, 23, 7, kAssignTitle, attr(kWhite, kRed));
constexpr ScreenDecl kAssignLookupScreen = assignScreen(kAssignLookupPaint, attr(kWhite, kRed));

}  // namespace

constexpr browse::BrowseDecl kDepartmentList{
    .screen = kDeptScreen, .key = data::QVDRecord::DeptKey, .columns = kDeptColumns, .hasForm = true};
constexpr browse::BrowseDecl kPriorityList{.screen = kPriScreen,
                                           .key = data::QVPRecord::PriorityKey,
                                           .columns = kPriColumns,
                                           .hasForm = true,
                                           .reserve = {data::QVPRecord::PriorityKey, "Priority"}};
constexpr browse::BrowseDecl kAssigneeList{
    .screen = kAssignScreen, .key = data::QVARecord::AssignToKey, .columns = kAssignColumns, .hasForm = true};
constexpr browse::BrowseDecl kAssigneeLookup{
    .screen = kAssignLookupScreen, .key = data::QVARecord::AssignToKey, .columns = kAssignColumns};

}  // namespace code_tables

namespace {

// The station's side of a list: its update form, and the stop window for an
// add that could not be made (or the program's end, when the operator ended
// a wait for another station's hold).
browse::BrowseCalls stationCalls(Station& st, Procedure form) {
    browse::BrowseCalls calls;
    if (form) calls.form = [&st, form] { form(st); };
    calls.failed = [&st](int code, std::string_view error) { stopOnFailure(st, code, error); };
    return calls;
}

}  // namespace

void TAB_DEPT(Station& st) {
    browse::run(st.screen, st.QVDEPT, code_tables::kDepartmentList, st.Action, stationCalls(st, TAB_DEPTUPD));
}

void TAB_PRI(Station& st) {
    browse::run(st.screen, st.QVPRI, code_tables::kPriorityList, st.Action, stationCalls(st, UPD_PRI_TAB));
}

void TAB_ASSIGN(Station& st) {
    browse::run(st.screen, st.QVASSGN, code_tables::kAssigneeList, st.Action, stationCalls(st, UPD_ASSIGN));
}

void QVASSGN_TAB(Station& st) {
    browse::run(st.screen, st.QVASSGN, code_tables::kAssigneeLookup, st.Action, stationCalls(st, nullptr));
}

}  // namespace qv
