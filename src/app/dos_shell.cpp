// The command shell: the operator leaves for the system's prompt and comes
// back to the same screen with the data files reopened.
//
// DOS_SHELL is a one-item menu. G_RUNPROC is plain sequential code, because
// it hands the terminal to another program, which no engine does: a blank
// screen, the files closed, the terminal given up and taken back, the files
// opened again as at start-up. Asked to end while the command ran, it ends
// the program from the caller's screen once the files are open again.
#include "screen/screen_decl.h"
#include "screen/backend.h"
#include "app/procedures.h"
#include "app/station_menu.h"

namespace qv {
namespace {

constexpr Attr kWhiteOnLightGrey = attr(kWhite, kLightGrey);
constexpr Attr kDarkGreyOnLightGrey = attr(kDarkGrey, kLightGrey);
constexpr Attr kBlackOnLightGrey = attr(kBlack, kLightGrey);
constexpr Attr kDarkGreyOnBlack = attr(kDarkGrey, kBlack);

constexpr std::uint8_t kUpperHalf = 0xDF;
constexpr std::uint8_t kLowerHalf = 0xDC;
constexpr std::uint8_t kFullBlock = 0xDB;

// An inset box: lit from the top left, so its top and left lines are in
// shadow (dark grey) and its right and bottom lines lit (white).
constexpr std::array<Paint, 3> insetBox(int row, int col, int rows, int cols) {
    return {paintBox(row, col, rows, cols, kDoubleTopLeftBox, kWhiteOnLightGrey),
            paintRecolour(row, col, 1, cols, kDarkGreyOnLightGrey),
            paintRecolour(row + 1, col, rows - 1, 1, kDarkGreyOnLightGrey)};
}

constexpr auto kNameBox = insetBox(2, 13, 3, 13);
constexpr auto kItemBox = insetBox(5, 4, 3, 31);

// The window's own coordinates: row 9, column 23 of the screen is (1, 1).
constexpr Paint kShellPaint[] = {
    // The raised panel: lit edges top and left, shaded edges right and bottom.
    paintFill(1, 1, 9, 36, kBlackOnLightGrey),
    paintFill(1, 1, 1, 35, kWhiteOnLightGrey, kUpperHalf),
    paintFill(2, 1, 7, 1, kWhiteOnLightGrey, kFullBlock),
    paintFill(1, 36, 9, 1, kDarkGreyOnLightGrey, kFullBlock),
    paintFill(9, 1, 1, 35, kDarkGreyOnLightGrey, kLowerHalf),
    kNameBox[0], kNameBox[1], kNameBox[2],
    paintText(3, 15, "DOS SHELL", kBlackOnLightGrey),
    kItemBox[0], kItemBox[1], kItemBox[2],
    paintText(8, 12, "[ESC to Cancel]", kBlackOnLightGrey),
    paintText(7, 36, "\xDB", kDarkGreyOnBlack),
    paintText(9, 36, "\xDB", kDarkGreyOnBlack),
};

constexpr MenuItem kShellItems[] = {{6, 6, "PRESS RETURN TO EXIT TO DOS"}};
constexpr Attr kItemColour = attr(kBlack, kLightGrey, true);

constexpr FieldDecl kShellFields[] = {
    controlField(8, 27),
    controlField(8, 27),
    menuField(8, 27, kShellItems, kWrap, kItemColour, kItemColour),
};

constexpr ScreenDecl kShellScreen{.rows = 10, .cols = 38, .row = 9, .col = 23, .colour = kBlackOnLightGrey,
                                  .paint = kShellPaint, .fields = kShellFields, .help = "MAIN"};

void runCommandProcessor(Station& st) { G_RUNPROC(st, "COMMAND.COM"); }

constexpr Procedure kShellProcedures[] = {runCommandProcessor};

// A full-screen window, light grey on black, blank.
constexpr Paint kRunPaint[] = {paintFill(1, 1, 25, 80, attr(kLightGrey, kBlack))};
constexpr ScreenDecl kRunScreen{.colour = attr(kLightGrey, kBlack), .paint = kRunPaint, .help = "MAIN"};

}  // namespace

void DOS_SHELL(Station& st) { runMenu(st, {.screen = kShellScreen}, kShellProcedures); }

void G_RUNPROC(Station& st, std::string_view commandLine) {
    Screen& scr = st.screen;
    auto opened = scr.open(kRunScreen);
    scr.setCursor(25, 1);
    scr.showCursor();
    scr.present();
    for (data::RecordFile* f : st.files()) f->close();
    scr.suspend();
    const CommandOutcome outcome = st.commands.run(std::string(commandLine));
    scr.resume();
    G_OPENFILES(st);
    // Asked to end while the command ran: the program ends as it would from
    // the caller's screen, with the files open again so that a form on a
    // reserved number can give it up on the way out.
    if (outcome.endSignal != 0) throw TerminalClosed(outcome.endSignal);
    // A command that could not be started is reported once the files are
    // open again: Enter goes back to the caller's screen, Esc ends.
    if (!outcome.failure.empty()) stopWindow(st, outcome.failure);
    opened.close();
}

}  // namespace qv
