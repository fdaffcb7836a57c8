// The problem log's lists. Each window has a double box over all but its
// last row and two last columns (which take the shadow), single lines under
// the title and under the column headings, the locator on row 4 and the
// list from row 7, its rows black on light grey under a bar of light grey on
// black. The seven orders open beside the menu item that called them;
// the look-up opens at a fixed place.
#include "app/log_browses.h"

#include "screen/screen_decl.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace log_browses {
namespace {

using browse::HotKey;
using browse::Locator;
using browse::LocatorType;
using data::QVLRecord;

// List rows are black on light grey, and the bar on the current row is the reverse. Both reach
// pointField through listFields, and listColumn draws the column values in the row colour.
constexpr Attr kRowColour = attr(kBlack, kLightGrey);
constexpr Attr kBar = attr(kLightGrey, kBlack);
constexpr Attr kLocatorColour = attr(kWhite, kBlack);
constexpr Attr kWhiteOnCyan = attr(kWhite, kCyan);
constexpr Attr kWhiteOnBlue = attr(kWhite, kBlue);
constexpr Attr kKeyName = attr(kYellow, kBlue);
constexpr Attr kKeyWords = attr(kLightCyan, kBlue);
constexpr Attr kHeading = attr(kBlack, kLightGrey);

constexpr int kWindowRows = 17;
constexpr int kListRow = 7;
constexpr int kLocatorRow = 4;

// The box, its two dividers and the shadow of a window `cols` wide.
constexpr std::array<Paint, 4> frame(int cols, Attr colour) {
    // With kWideCols the box is 16 rows by 70 columns, and with kNarrowCols it is 16 by 56. The
    // dividers on rows 3 and 6 run the same inner width, and the shadow is cast from the box's own
    // rectangle.
    return {paintBox(1, 1, kWindowRows - 1, cols - 2, kDoubleBox, colour, true),
            paintSeparator(3, 1, cols - 2, kSingleInDouble, colour),
            paintSeparator(6, 1, cols - 2, kSingleInDouble, colour),
            paintDropShadow(1, 1, kWindowRows - 1, cols - 2)};
}

// Two control fields at the cell after the locator, and the list.
constexpr std::array<FieldDecl, 3> listFields(int controlCol, int rows, int barWidth) {
    // Both control fields share one cell, just right of the locator. Each caller passes the
    // locator area's first column plus its width, so the number order's area at column 8, 7 wide,
    // gives 15, and the status order's, 1 wide, gives 9. The list starts at row 7, column 3.
    return {controlField(kLocatorRow, controlCol), controlField(kLocatorRow, controlCol),
            pointField(kListRow, 3, rows, barWidth, kRowColour, kBar)};
}

// In every displays table below, the list columns come first, in the order of the matching column
// names, and the locator's display comes last.
constexpr DisplayDecl listColumn(int col, const Picture& picture) { return {kListRow, col, &picture, kRowColour}; }
constexpr DisplayDecl locatorField(int col, const Picture& picture) {
    return {kLocatorRow, col, &picture, kLocatorColour};
}

// The locator's cells, white on black before anything is typed.
constexpr Paint locatorArea(int col, int width) { return paintFill(kLocatorRow, col, 1, width, kLocatorColour); }

// The third value is one more than the column count, which is where the locator's display stands
// in its table: the number order's four columns give 5, and its fifth display is the locator
// field. The width equals the locator area's width each time: 7, 1, 2, 15, 8, 15 and 8 for the
// seven orders.
constexpr Locator locatorOf(LocatorType type, int width, int columns) {
    return {type, width, columns + 1};
}

// These two keys go to stationCalls' hot-key call, which opens the memo on F10 and the command
// shell on any other key.
constexpr HotKey kHotKeys[] = {{kF10, true}, {alt('D'), false}};
constexpr browse::Reservation kNextNumber{QVLRecord::NumberKey, "Number"};

// A log order: the form, the reserved number, the memo and the shell.
constexpr browse::BrowseDecl logOrder(const ScreenDecl& screen, data::Key key,
                                      std::span<const std::string_view> columns, browse::Locator locator) {
    // Only the screen, key, column names and locator vary between the seven orders; the form, the
    // number reservation and the hot keys are the same for every one.
    return {.screen = screen, .key = key, .columns = columns, .locator = locator, .hasForm = true,
            .reserve = kNextNumber, .hotKeys = kHotKeys};
}

// ---- in number order, and the look-up: 17 x 72, white on cyan ----

constexpr int kWideCols = 72;
// Shared by the number order and the look-up. Each heading on row 5 starts over its list column
// (4, 13, 22, 53), and the locator area covers columns 8 to 14, which is why both pass 15 to
// listFields.
constexpr auto kNumberHeadings = std::to_array<Paint>({
    paintText(kLocatorRow, 3, "LOC:", kWhiteOnCyan),
    locatorArea(8, 7),
    paintText(5, 4, "Number", kWhiteOnCyan),
    paintText(5, 13, "OpenDate", kWhiteOnCyan),
    paintText(5, 22, "Description", kWhiteOnCyan),
    paintText(5, 53, "Assigned To", kWhiteOnCyan),
});
constexpr std::string_view kNumberColumns[] = {"Number", "OpenDate", "Description", "AssignTo"};
constexpr DisplayDecl kNumberDisplays[] = {
    listColumn(4, kProblemNumberPicture), listColumn(13, kDatePicture), listColumn(22, kText30Picture),
    listColumn(53, kText15Picture), locatorField(8, kProblemNumberPicture)};
constexpr Locator kNumberLocator = locatorOf(LocatorType::Number, 7, 4);

// Beyond the shared frame and headings, only the title and the key lines on rows 14 and 15 belong
// to this order; the look-up shows a single exit hint on row 16 instead.
constexpr auto kByNumberPaint = joined(
    joined(frame(kWideCols, kWhiteOnCyan), kNumberHeadings),
    std::to_array<Paint>({
        paintText(2, 26, "Problem Log By Number", kWhiteOnCyan),
        paintText(14, 3, "Ins", kWhiteOnCyan),
        paintText(14, 7, "to Add", kWhiteOnCyan),
        paintText(14, 32, "Enter", kWhiteOnCyan),
        paintText(14, 38, "to Change/Edit", kWhiteOnCyan),
        paintText(14, 56, "F10", kWhiteOnCyan),
        paintText(14, 60, "to Print", kWhiteOnCyan),
        paintText(15, 3, "Del", kWhiteOnCyan),
        paintText(15, 7, "to Delete", kWhiteOnCyan),
        paintText(15, 34, "Esc", kWhiteOnCyan),
        paintText(15, 38, "to Exit", kWhiteOnCyan),
    }));
// Seven list rows, 7 to 13, stop just above the key lines, and the 66-cell bar covers columns 3 to
// 68.
constexpr auto kByNumberFields = listFields(15, 7, 66);
constexpr ScreenDecl kByNumberScreen{.rows = kWindowRows, .cols = kWideCols, .row = 0, .col = 0,
                                     .colour = kWhiteOnCyan, .paint = kByNumberPaint, .fields = kByNumberFields,
                                     .displays = kNumberDisplays, .help = "MAIN"};

constexpr auto kLookupPaint = joined(joined(frame(kWideCols, kWhiteOnCyan), kNumberHeadings),
                                   std::to_array<Paint>({
                                       paintText(2, 28, "Problem Table", kWhiteOnCyan),
                                       paintText(16, 58, "[ ESC:Exit ]", kWhiteOnCyan),
                                   }));
// Nine list rows, 7 to 15, since the look-up has no key lines; its window is placed at row 5,
// column 6.
constexpr auto kLookupFields = listFields(15, 9, 66);
constexpr ScreenDecl kLookupScreen{.rows = kWindowRows, .cols = kWideCols, .row = 5, .col = 6,
                                   .colour = kWhiteOnCyan, .paint = kLookupPaint, .fields = kLookupFields,
                                   .displays = kNumberDisplays, .help = "MAIN"};

// ---- the six other orders: 17 x 58, white on blue ----

constexpr int kNarrowCols = 58;

// What the six share: the frame, the title in its colour, "LOC:" and the
// keys; only the exit words sit one column further on the status list.
constexpr std::array<Paint, 18> narrowPaint(int titleCol, std::string_view title, Attr titleColour,
                                            bool exitAt29) {
    // Four frame paints and fourteen texts make the 18 of the return type. Both exit forms end on
    // column 35, "to Exit" starting at 29 and " to Exit" at 28, so with exitAt29 this text leaves
    // column 28 unpainted.
    return joined(frame(kNarrowCols, kWhiteOnBlue),
                std::to_array<Paint>({
                    paintText(2, titleCol, title, titleColour),
                    paintText(kLocatorRow, 3, "LOC", kKeyWords),
                    paintText(kLocatorRow, 6, ":", kKeyWords),
                    paintText(14, 4, "Ins", kKeyName),
                    paintText(14, 7, " to ", kKeyWords),
                    paintText(14, 11, "Add", kKeyWords),
                    paintText(14, 23, "Enter", kKeyName),
                    paintText(14, 28, " to Change", kKeyWords),
                    paintText(14, 42, "F10", kKeyName),
                    paintText(14, 46, "to Print", kKeyWords),
                    paintText(15, 4, "Del", kKeyName),
                    paintText(15, 7, " to Delete", kKeyWords),
                    paintText(15, 25, "Esc", kKeyName),
                    exitAt29 ? paintText(15, 29, "to Exit", kKeyWords) : paintText(15, 28, " to Exit", kKeyWords),
                }));
}

// Seven rows like the number order, with a 52-cell bar over columns 3 to 54.
constexpr auto narrowFields(int controlCol) { return listFields(controlCol, 7, 52); }

constexpr ScreenDecl narrowScreen(std::span<const Paint> paint, std::span<const FieldDecl> fields,
                                  std::span<const DisplayDecl> displays) {
    // All six narrow lists share this 17 by 58 white-on-blue window and the number order's
    // placement at row and column 0.
    return {.rows = kWindowRows, .cols = kNarrowCols, .row = 0, .col = 0, .colour = kWhiteOnBlue, .paint = paint,
            .fields = fields, .displays = displays, .help = "MAIN"};
}

// Status.
constexpr auto kStatusPaint = joined(narrowPaint(19, "Problem Log By Status", kWhiteOnCyan, true),
                                   std::to_array({paintText(5, 4, "S Number   OpenDate Description", kHeading), locatorArea(8, 1)}));
// The status heading is one string spaced so each word starts over its column: S at 4, Number at
// 6, OpenDate at 15 and Description at 24. The one-cell locator at column 8 puts the controls at
// 9.
constexpr auto kStatusFields = narrowFields(9);
constexpr std::string_view kStatusColumns[] = {"Status", "Number", "OpenDate", "Description"};
constexpr DisplayDecl kStatusDisplays[] = {
    listColumn(4, kText1Picture), listColumn(6, kProblemNumberPicture), listColumn(15, kDatePicture),
    listColumn(24, kText30Picture), locatorField(8, kText1Picture)};
constexpr ScreenDecl kStatusScreen = narrowScreen(kStatusPaint, kStatusFields, kStatusDisplays);

// Priority.
constexpr auto kPriorityPaint =
    joined(narrowPaint(18, "Problem Log By Priority", attr(kWhite, kGreen), false),
         std::to_array({paintText(5, 3, "Pr S Number  OpenDate Description", kHeading), locatorArea(8, 2)}));
// The priority heading starts at column 3 so that its words fall on columns 3, 6, 8, 16 and 25;
// the two-cell locator at 8 puts the controls at 10.
constexpr auto kPriorityFields = narrowFields(10);
constexpr std::string_view kPriorityColumns[] = {"Priority", "Status", "Number", "OpenDate", "Description"};
constexpr DisplayDecl kPriorityDisplays[] = {
    listColumn(3, kTwoDigitPicture), listColumn(6, kText1Picture),  listColumn(8, kProblemNumberPicture),
    listColumn(16, kDatePicture),    listColumn(25, kText30Picture), locatorField(8, kTwoDigitPicture)};
constexpr ScreenDecl kPriorityScreen = narrowScreen(kPriorityPaint, kPriorityFields, kPriorityDisplays);

// Department.
constexpr auto kDeptPaint = joined(narrowPaint(20, "Problem Log By Dept", attr(kWhite, kBrown), false),
                                 std::to_array({paintText(5, 4, "Department", kHeading),
                                                paintText(5, 21, "Description", kHeading),
                                                paintText(5, 53, "S", kHeading), locatorArea(8, 15)}));
// A 15-cell locator at column 8 runs to 22, so the controls go at 23; the assignee list is laid
// out the same way.
constexpr auto kDeptFields = narrowFields(23);
constexpr std::string_view kDeptColumns[] = {"Dept", "Description", "Status"};
constexpr DisplayDecl kDeptDisplays[] = {listColumn(4, kText15Picture), listColumn(21, kText30Picture),
                                         listColumn(53, kText1Picture), locatorField(8, kText15Picture)};
constexpr ScreenDecl kDeptScreen = narrowScreen(kDeptPaint, kDeptFields, kDeptDisplays);

// Open date.
constexpr auto kOpenDatePaint =
    joined(narrowPaint(18, "Problem Log By OpenDate", attr(kWhite, kMagenta), false),
         std::to_array({paintText(5, 4, "OpenDate S Number   Description", kHeading), locatorArea(7, 8)}));
// This locator starts at column 7, one left of the others, so its eight cells end at 14 and the
// controls go at 15.
constexpr auto kOpenDateFields = narrowFields(15);
constexpr std::string_view kOpenDateColumns[] = {"OpenDate", "Status", "Number", "Description"};
constexpr DisplayDecl kOpenDateDisplays[] = {
    listColumn(4, kDatePicture), listColumn(13, kText1Picture), listColumn(15, kProblemNumberPicture),
    listColumn(24, kText30Picture), locatorField(7, kDatePicture)};
constexpr ScreenDecl kOpenDateScreen = narrowScreen(kOpenDatePaint, kOpenDateFields, kOpenDateDisplays);

// Assignee.
constexpr auto kAssigneePaint = joined(narrowPaint(19, "Problem Log By Assign", attr(kWhite, kRed), false),
                                     std::to_array({paintText(5, 4, "Assigned To", kHeading),
                                                    paintText(5, 21, "Description", kHeading),
                                                    paintText(5, 52, "Pr", kHeading), locatorArea(8, 15)}));
constexpr auto kAssigneeFields = narrowFields(23);
constexpr std::string_view kAssigneeColumns[] = {"AssignTo", "Description", "Priority"};
constexpr DisplayDecl kAssigneeDisplays[] = {listColumn(4, kText15Picture), listColumn(21, kText30Picture),
                                             listColumn(52, kTwoDigitPicture), locatorField(8, kText15Picture)};
constexpr ScreenDecl kAssigneeScreen = narrowScreen(kAssigneePaint, kAssigneeFields, kAssigneeDisplays);

// Required completion date. Its title is the open-date list's, as the screen
// has always shown it; its column heading and locator say what it lists.
constexpr auto kReqdDatePaint =
    joined(narrowPaint(18, "Problem Log By OpenDate", attr(kWhite, kBrown), false),
         std::to_array({paintText(5, 4, "CompDate S Number   Description", kHeading), locatorArea(8, 8)}));
// Here the eight-cell locator keeps column 8, so it runs to 15 and the controls go at 16.
constexpr auto kReqdDateFields = narrowFields(16);
constexpr std::string_view kReqdDateColumns[] = {"ReqdCompDate", "Status", "Number", "Description"};
constexpr DisplayDecl kReqdDateDisplays[] = {
    listColumn(4, kDatePicture), listColumn(13, kText1Picture), listColumn(15, kProblemNumberPicture),
    listColumn(24, kText30Picture), locatorField(8, kDatePicture)};
constexpr ScreenDecl kReqdDateScreen = narrowScreen(kReqdDatePaint, kReqdDateFields, kReqdDateDisplays);

}  // namespace

constexpr browse::BrowseDecl kByNumber = logOrder(kByNumberScreen, QVLRecord::NumberKey, kNumberColumns,
                                                  kNumberLocator);
// The locator type follows each list's first column: text for status, department and assignee, a
// number for priority, and a date for both date orders.
constexpr browse::BrowseDecl kByStatus =
    logOrder(kStatusScreen, QVLRecord::StatusKey, kStatusColumns, locatorOf(LocatorType::Text, 1, 4));
constexpr browse::BrowseDecl kByPriority =
    logOrder(kPriorityScreen, QVLRecord::PriorityKey, kPriorityColumns, locatorOf(LocatorType::Number, 2, 5));
constexpr browse::BrowseDecl kByDept =
    logOrder(kDeptScreen, QVLRecord::DeptKey, kDeptColumns, locatorOf(LocatorType::Text, 15, 3));
constexpr browse::BrowseDecl kByOpenDate =
    logOrder(kOpenDateScreen, QVLRecord::OpenDateKey, kOpenDateColumns, locatorOf(LocatorType::Date, 8, 4));
constexpr browse::BrowseDecl kByAssignee =
    logOrder(kAssigneeScreen, QVLRecord::AssignToKey, kAssigneeColumns, locatorOf(LocatorType::Text, 15, 3));
constexpr browse::BrowseDecl kByReqdDate = logOrder(kReqdDateScreen, QVLRecord::ReqdCompDateKey, kReqdDateColumns,
                                                    locatorOf(LocatorType::Date, 8, 4));
// Built without logOrder, so hasForm, reserve and hotKeys stay at BrowseDecl's defaults.
// runLogList passes hasForm to stationCalls, which adds the form and hot-key calls only when it is
// true.
constexpr browse::BrowseDecl kLookup{
    .screen = kLookupScreen, .key = QVLRecord::NumberKey, .columns = kNumberColumns, .locator = kNumberLocator};

// In the order of the log menu's items and procedure table, SHO_QVNUM to SHO_REQCMP; the look-up
// is not among them.
constexpr std::array<const browse::BrowseDecl*, 7> kOrders = {&kByNumber,   &kByStatus,   &kByPriority, &kByDept,
                                                              &kByOpenDate, &kByAssignee, &kByReqdDate};

}  // namespace log_browses

namespace {

// The station's side of a log list: Update LOG, the memo and the command
// shell, and the stop window for a number that could not be reserved (or the
// program's end, when the operator ended a wait for another station's hold).
browse::BrowseCalls stationCalls(Station& st, bool withForm) {
    // Calls not set here stay default-constructed, so a declaration without a form gets only
    // `failed`.
    browse::BrowseCalls calls;
    if (withForm) {
        // Each lambda keeps a reference to st, so the calls are only good while the station lives;
        // runLogList uses them within one browse::run call.
        calls.form = [&st] { RPT_QVLOGFRM(st); };
        calls.hotKey = [&st](Key k) {
            if (k == kF10)
                RPT_QVMEMO(st);
            else
                DOS_SHELL(st);
        };
    }
    // stopOnFailure throws ProgramEnd for a read the operator ended while waiting. Otherwise it
    // opens the stop window, through showFault when a file still keeps the matching fault, so that
    // ending there leaves that fault's full report.
    calls.failed = [&st](int code, std::string_view error) { stopOnFailure(st, code, error); };
    return calls;
}

void runLogList(Station& st, const browse::BrowseDecl& decl) {
    browse::run(st.screen, st.QVLOG, decl, st.Action, stationCalls(st, decl.hasForm));
}

}  // namespace

// One entry point per log-menu item, plus QVLOG_TAB below for the look-up; the maintenance menu's
// first item also calls SHO_QVNUM.
void SHO_QVNUM(Station& st) { runLogList(st, log_browses::kByNumber); }
void SHO_STAT(Station& st) { runLogList(st, log_browses::kByStatus); }
void SHO_PRI(Station& st) { runLogList(st, log_browses::kByPriority); }
void SHO_DEPT(Station& st) { runLogList(st, log_browses::kByDept); }
void SHO_ODATE(Station& st) { runLogList(st, log_browses::kByOpenDate); }
void SHO_ASSIGN(Station& st) { runLogList(st, log_browses::kByAssignee); }
void SHO_REQCMP(Station& st) { runLogList(st, log_browses::kByReqdDate); }
void QVLOG_TAB(Station& st) { runLogList(st, log_browses::kLookup); }

}  // namespace qv
