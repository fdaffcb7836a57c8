#include "reports/run_windows.h"

#include <array>
#include <string_view>

namespace qv::reports {
namespace {

constexpr int kGround = kLightGrey;
constexpr Attr kLit = attr(kWhite, kGround);        // edges facing the light
constexpr Attr kDark = attr(kDarkGrey, kGround);    // edges in shade
constexpr Attr kMessage = attr(kBlack, kGround, true);
constexpr Attr kNote = attr(kBlack, kGround);

constexpr std::uint8_t kFull = 0xDB, kUpper = 0xDF, kLower = 0xDC;

// The frame looks raised (lit top and left); the box round the message looks
// sunken (shaded top and left).
constexpr std::array<Paint, 20> windowPaint(std::string_view message) {
    return {
        paintFill(1, 1, 7, 36, kNote),
        // Outer frame.
        paintFill(1, 1, 1, 1, kLit, kFull),
        paintFill(1, 2, 1, 34, kLit, kUpper),
        paintFill(1, 36, 1, 1, kDark, kLower),
        paintFill(2, 1, 5, 1, kLit, kFull),
        paintFill(2, 36, 5, 1, kDark, kFull),
        paintFill(7, 1, 1, 1, kLit, kUpper),
        paintFill(7, 2, 1, 34, kDark, kLower),
        paintFill(7, 36, 1, 1, kDark, kFull),
        // The box round the message: double lines top and left.
        paintFill(3, 3, 1, 1, kDark, 0xC9),
        paintFill(3, 4, 1, 30, kDark, 0xCD),
        paintFill(3, 34, 1, 1, kDark, 0xB8),
        paintFill(4, 3, 1, 1, kDark, 0xBA),
        paintFill(4, 34, 1, 1, kLit, 0xB3),
        paintFill(5, 3, 1, 1, kDark, 0xD3),
        paintFill(5, 4, 1, 30, kLit, 0xC4),
        paintFill(5, 34, 1, 1, kLit, 0xD9),
        paintText(4, 5, message, kMessage),
        paintText(6, 13, "ESC to Cancel", kNote),
        paintDropShadow(1, 1, 7, 36),
    };
}

constexpr auto kStartPaint = windowPaint("PRESS ANY KEY TO START PRINT");
constexpr auto kPrintingPaint = windowPaint("PLS WAIT. PRINTING REPORT...");

}  // namespace

const ScreenDecl kStartWindow{.rows = 8, .cols = 38, .row = 8, .col = 22, .colour = kNote, .paint = kStartPaint,
                              .help = "MAIN"};
const ScreenDecl kPrintingWindow{.rows = 8, .cols = 38, .row = 8, .col = 22, .colour = kNote,
                                 .paint = kPrintingPaint, .help = "MAIN"};

}  // namespace qv::reports
