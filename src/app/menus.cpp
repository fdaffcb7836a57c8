// The five menus: their screens and the procedures their items call.
#include "base/picture.h"
#include "screen/screen_decl.h"
#include "app/station_menu.h"

namespace qv {
namespace {

constexpr Attr kYellowOnBlue = attr(kYellow, kBlue);
constexpr Attr kLightCyanOnBlue = attr(kLightCyan, kBlue);
constexpr Attr kWhiteOnBlue = attr(kWhite, kBlue);
constexpr Attr kWhiteOnRed = attr(kWhite, kRed);
constexpr Attr kWhiteOnBlack = attr(kWhite, kBlack);
constexpr Attr kWhiteOnGreen = attr(kWhite, kGreen);
constexpr Attr kYellowOnGreen = attr(kYellow, kGreen);
constexpr Attr kWhiteOnCyan = attr(kWhite, kCyan);
constexpr Attr kBar = attr(kBlack, kLightGrey);

constexpr std::uint8_t kLightShade = 0xB0;
constexpr std::uint8_t kUpperHalf = 0xDF;

// ---- the main menu: the whole screen ----

constexpr MenuItem kMainItems[] = {
    {7, 5, "1 - Report a Problem "},
    {8, 5, "2 - QVLog Menu       "},
    {9, 5, "3 - Report Menu      "},
    {10, 5, "4 - File Maint Menu  "},
    {11, 5, "Z - DOS Shell        ", attr(kWhite, kRed, true)},
};

// Laid out on the whole 25 by 80 screen. The title panel takes rows 1 to 4, and light-shade strips
// cover row 5, rows 23 and 24, and columns 1 to 2 and 78 to 80 of rows 6 to 22. The menu box takes
// rows 6 to 13 from column 3, the empty panel rows 6 to 21 from column 39, and the red band row
// 25.
constexpr Paint kMainPaint[] = {
    paintFill(1, 1, 25, 80, kYellowOnBlue),
    // Title panel.
    paintBox(1, 1, 4, 80, kDoubleBox, kLightCyanOnBlue),
    paintFill(2, 25, 1, 34, kWhiteOnRed),
    paintText(2, 26, "Ostrane System", kWhiteOnRed),
    paintFill(3, 25, 1, 33, kLightCyanOnBlue, kUpperHalf),
    paintText(2, 58, "\xDC", kLightCyanOnBlue),
    paintText(2, 73, "v1.2", kYellowOnBlue),
    paintText(2, 77, "\xE1", attr(kLightCyan, kBlue, true)),
    paintText(3, 73, "01/92", kYellowOnBlue),
    // Light-shade background round the panels.
    paintFill(5, 1, 1, 80, kWhiteOnBlack, kLightShade),
    paintFill(23, 1, 2, 80, kWhiteOnBlack, kLightShade),
    paintFill(6, 1, 17, 2, kWhiteOnBlack, kLightShade),
    paintFill(6, 78, 17, 3, kWhiteOnBlack, kLightShade),
    // The menu box.
    paintBox(6, 3, 8, 25, kDoubleBox, kLightCyanOnBlue),
    paintText(6, 5, "[", kLightCyanOnBlue),
    paintText(6, 7, "Request Main Menu", kYellowOnBlue),
    paintText(6, 25, "]", kLightCyanOnBlue),
    paintText(12, 5, "ESC - To Quit", kLightCyanOnBlue),
    // The empty panel and its shadow.
    paintFill(6, 39, 16, 39, kWhiteOnBlue),
    paintDropShadow(6, 39, 16, 39),
    // Bottom band.
    paintFill(25, 1, 1, 80, kWhiteOnRed),
    paintText(25, 1, "\xB0", attr(kYellow, kRed, true)),
    paintText(25, 80, "\xB0", attr(kYellow, kRed, true)),
};

// Fields in the order runMenu expects: the two control fields first and the menu third.
constexpr FieldDecl kMainFields[] = {
    controlField(3, 11),
    controlField(3, 11),
    menuField(3, 11, kMainItems, kWrap, kWhiteOnBlue, kBar),
};

// Display 1 is today's date and display 2 the time, both set by runMenu on each cycle because the
// main menu's declaration has showsDateTime.
constexpr DisplayDecl kMainDisplays[] = {
    {2, 3, &kDatePicture, kYellowOnBlue},
    {3, 3, &kTimePicture, kYellowOnBlue},
};

// No rows, columns or place are given, unlike the sub-menus' windows; its paint covers every cell
// of the 25 by 80 screen.
constexpr ScreenDecl kMainScreen{.colour = kYellowOnBlue,
                                 .paint = kMainPaint,
                                 .fields = kMainFields,
                                 .displays = kMainDisplays,
                                 .help = "MAIN"};

// One procedure for each of the five items, in item order, so item Z runs the command shell.
constexpr Procedure kMainProcedures[] = {RPT_QVLOG, QV_SHOMENU, RPT_MENU, MAINT_MENU, DOS_SHELL};

// ---- the sub-menus: a double box with a drop shadow in a window ----

// The paint of a sub-menu window of `rows` rows: the box fills the window but
// for the shadow's row and two columns.
constexpr std::array<Paint, 2> subMenuPaint(int rows, Attr box) {
    // A sub-menu of 10 rows has a 9 by 25 box in its 27-column window, leaving row 10 and columns
    // 26 and 27 for the shadow.
    return {paintBox(1, 1, rows - 1, 25, kDoubleBox, box, true), paintDropShadow(1, 1, rows - 1, 25)};
}

// Two control fields and the menu, at the box's last row, column 6.
constexpr std::array<FieldDecl, 3> subMenuFields(int rows, std::span<const MenuItem> items, Attr itemColour) {
    // The menu field sits on the box's last row; for the 10-row log menu that is row 9, below
    // items on rows 2 to 8.
    return {controlField(rows - 1, 6), controlField(rows - 1, 6),
            menuField(rows - 1, 6, items, kWrap, itemColour, kBar)};
}

constexpr ScreenDecl subMenuScreen(int rows, int row, int col, Attr colour, std::span<const Paint> paint,
                                   std::span<const FieldDecl> fields) {
    return {.rows = rows, .cols = 27, .row = row, .col = col, .colour = colour, .paint = paint, .fields = fields,
            .help = "MAIN"};
}

constexpr MenuItem kLogItems[] = {
    {2, 3, "1 - Log By Number    "}, {3, 3, "2 - Log By Status    "}, {4, 3, "3 - Log By Priority  "},
    {5, 3, "4 - Log By Dept      "}, {6, 3, "5 - Log By OpenDate  "}, {7, 3, "6 - Log By Assign    "},
    {8, 3, "7 - Log By Reqd Comp"},
};
constexpr auto kLogPaint = subMenuPaint(10, kWhiteOnGreen);
constexpr auto kLogFields = subMenuFields(10, kLogItems, kYellowOnGreen);
// The log menu's window opens at row 9, column 8. The maintenance, report and status-report
// windows open at rows 11, 10 and 13, the last at column 12.
constexpr ScreenDecl kLogScreen = subMenuScreen(10, 9, 8, kWhiteOnGreen, kLogPaint, kLogFields);
constexpr Procedure kLogProcedures[] = {SHO_QVNUM, SHO_STAT, SHO_PRI, SHO_DEPT, SHO_ODATE, SHO_ASSIGN, SHO_REQCMP};

constexpr MenuItem kMaintItems[] = {
    {2, 3, "1 - QVLog Maint      "},
    {3, 3, "2 - QVDept Maint     "},
    {4, 3, "3 - QVPri Maint      "},
    {5, 3, "4 - QVAssign Maint   "},
};
constexpr auto kMaintPaint = subMenuPaint(9, kWhiteOnCyan);
constexpr auto kMaintFields = subMenuFields(9, kMaintItems, kWhiteOnCyan);
constexpr ScreenDecl kMaintScreen = subMenuScreen(9, 11, 8, kWhiteOnCyan, kMaintPaint, kMaintFields);
// QVLog Maint opens the same by-number log list as the log menu's first item.
constexpr Procedure kMaintProcedures[] = {SHO_QVNUM, TAB_DEPT, TAB_PRI, TAB_ASSIGN};

constexpr MenuItem kReportItems[] = {
    {2, 3, "1 - Report by Number "}, {3, 3, "2 - Report by Status "}, {4, 3, "3 - Report by Pri    "},
    {5, 3, "4 - Report by Dept   "}, {6, 3, "5 - Report by OpnDate"}, {7, 3, "6 - Report by Assign "},
    {8, 3, "7 - Report by ReqComp"},
};
constexpr auto kReportPaint = subMenuPaint(10, kWhiteOnCyan);
constexpr auto kReportFields = subMenuFields(10, kReportItems, kWhiteOnCyan);
constexpr ScreenDecl kReportScreen = subMenuScreen(10, 10, 8, kWhiteOnCyan, kReportPaint, kReportFields);
constexpr Procedure kReportProcedures[] = {RPT_NUM,     RPT_STATM,  RPT_PRI,   RPT_DEPT,
                                           RPT_OPNDATE, RPT_ASSIGN, RPT_REQCMP};

constexpr MenuItem kStatusItems[] = {
    {2, 3, "1 - Report by Open   "},
    {3, 3, "2 - Report by Closed "},
};
constexpr auto kStatusPaint = subMenuPaint(5, kWhiteOnBlue);
constexpr auto kStatusFields = subMenuFields(5, kStatusItems, kWhiteOnBlue);
// Two items need five rows: a 4-row box with the items on rows 2 and 3 and the menu field on row
// 4.
constexpr ScreenDecl kStatusScreen = subMenuScreen(5, 13, 12, kWhiteOnBlue, kStatusPaint, kStatusFields);
// The report menu's second item reaches this menu through RPT_STATM, so the status sub-menu runs
// nested inside the report menu's cycle.
constexpr Procedure kStatusProcedures[] = {RPT_STATOPN, RPT_STATCLS};

}  // namespace

// Only the main menu shows the date and time, and only the four sub-menus take Alt-D; the main
// menu offers the shell as item Z instead.
void MAIN_MENU(Station& st) { runMenu(st, {.screen = kMainScreen, .showsDateTime = true}, kMainProcedures); }
void QV_SHOMENU(Station& st) { runMenu(st, {.screen = kLogScreen, .commandShellKey = true}, kLogProcedures); }
void MAINT_MENU(Station& st) { runMenu(st, {.screen = kMaintScreen, .commandShellKey = true}, kMaintProcedures); }
void RPT_MENU(Station& st) { runMenu(st, {.screen = kReportScreen, .commandShellKey = true}, kReportProcedures); }
void RPT_STATM(Station& st) { runMenu(st, {.screen = kStatusScreen, .commandShellKey = true}, kStatusProcedures); }

}  // namespace qv
