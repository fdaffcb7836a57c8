// The stop window: a failure the program cannot go on from without the
// operator's word.
//
// It reads its keys itself instead of running the accept cycle: it has no
// field to accept, only three answers (go on, end, beep at anything else),
// and it must be safe to open from anywhere a failure is met, inside another
// screen's accept or a record-file service's hook included.
#include <string>

#include "screen/keys.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace {

constexpr Attr kWhiteOnRed = attr(kWhite, kRed);
constexpr int kWidth = 50;

constexpr Paint kStopPaint[] = {
    paintBox(1, 1, 7, kWidth, kDoubleBox, kWhiteOnRed, true),
    paintDropShadow(1, 1, 7, kWidth),
};

// The box of 7 rows by 50 columns at row 10, column 16, and its shadow.
constexpr ScreenDecl kStopScreen{.rows = 8, .cols = kWidth + 2, .row = 10, .col = 16, .colour = kWhiteOnRed,
                                 .paint = kStopPaint, .help = "MAIN"};

constexpr std::string_view kVersion = "v1.2";

// Shows a text centred in `width` columns from `col`, leaving the columns
// around it as they are.
void showCentred(Screen& scr, int row, int col, int width, std::string_view text) {
    std::string line = centred(text, width);
    std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return;
    scr.showText(row, col + int(first), text.substr(0, std::size_t(width) - first));
}

}  // namespace

std::string centred(std::string_view text, int width) {
    std::string out;
    if (int(text.size()) < width) out.assign(std::size_t((width - int(text.size()) + 1) / 2), ' ');
    out.append(text.substr(0, std::size_t(width)));
    out.resize(std::size_t(width), ' ');
    return out;
}

void stopWindow(Station& st, std::string_view message, std::string_view detail) {
    Screen& scr = st.screen;
    auto opened = scr.open(kStopScreen);
    scr.hideCursor();
    // Within the box: the title on its first inner row, centred in the
    // window's width; the message in quotes, cut to 46 characters, and what
    // the keys do, centred in the 46 columns inside the margins.
    std::string quoted = ("'" + std::string(message) + "'").substr(0, 46);
    showCentred(scr, 2, 1, kWidth, std::string("Program Stop  ").append(kVersion));
    showCentred(scr, 4, 3, kWidth - 4, quoted);
    if (!detail.empty()) showCentred(scr, 5, 3, kWidth - 4, detail);
    showCentred(scr, 6, 3, kWidth - 4, "Press Esc to quit program, Enter to continue");
    for (;;) {
        Key k = scr.waitKey();
        if (k == kEsc || k == kCtrlEsc || k == kCtrlQ) {
            if (!st.stopped)
                st.stopped = StopReport{.message = std::string(message) +
                                                   (detail.empty() ? "" : " (" + std::string(detail) + ")")};
            throw ProgramEnd{};
        }
        if (k == kEnter || k == kCtrlEnter) return;
        scr.beep();
    }
}

std::string stopLine(const StopReport& stop, std::string_view folder) {
    const std::string dir(folder);
    if (stop.missingFile)
        return "qvlog: " + stop.message + " in " + dir +
               ": start qvlog in the folder of the data files, or make them there with `qvtool create " + dir +
               "` (`qvtool demo " + dir + "` adds sample data)";
    if (stop.opening)
        return "qvlog: " + stop.message + " in " + dir + ": `qvtool check " + dir +
               "` tells what is wrong, `qvtool rebuild " + dir + "` mends key files";
    return "qvlog: ended from the stop window in " + dir + ": " + stop.message;
}

}  // namespace qv
