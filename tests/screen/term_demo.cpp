// A small program on the terminal backend for the end-to-end test: a double
// box, coloured texts, a three-item bar menu (Up, Down, Enter), a text line
// that echoes what is typed, the name of the last key, F9 for a command
// shell escape (suspend, a command, resume) and F8 for a fatal error (an
// exception nothing catches). Ctrl-Q quits.
//
//   term_demo [--pidfile PATH]
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "screen/cells.h"
#include "screen/terminal_backend.h"

namespace qv {
namespace {

constexpr Attr kNormal = attr(kLightGrey, kBlack);
constexpr Attr kTitle = attr(kWhite, kBlue);
constexpr Attr kBar = attr(kWhite, kGreen);
constexpr const char* kItems[] = {"Apples", "Pears", "Plums"};
constexpr int kItemCount = 3;
constexpr std::size_t kTextWidth = 40;

void put(CellGrid& grid, int row, int col, std::string_view text, Attr a) {
    for (char c : text) {
        if (!CellGrid::inside(row, col)) return;
        grid.at(row, col++) = Cell{std::uint8_t(c), a};
    }
}

void fill(CellGrid& grid, int row, int col, int width, std::uint8_t ch, Attr a) {
    for (int i = 0; i < width; ++i) grid.at(row, col + i) = Cell{ch, a};
}

void doubleBox(CellGrid& grid, int top, int left, int bottom, int right, Attr a) {
    fill(grid, top, left + 1, right - left - 1, 0xCD, a);
    fill(grid, bottom, left + 1, right - left - 1, 0xCD, a);
    for (int r = top + 1; r < bottom; ++r) {
        grid.at(r, left) = Cell{0xBA, a};
        grid.at(r, right) = Cell{0xBA, a};
    }
    grid.at(top, left) = Cell{0xC9, a};
    grid.at(top, right) = Cell{0xBB, a};
    grid.at(bottom, left) = Cell{0xC8, a};
    grid.at(bottom, right) = Cell{0xBC, a};
}

struct Demo {
    int bar = 0;
    std::string chosen = "nothing";
    std::string text;  // code page 437
    Key lastKey = kNoKey;

    void draw(CellGrid& grid, CursorState& cursor) const {
        grid = CellGrid{};
        fill(grid, 1, 1, kCols, ' ', kTitle);
        put(grid, 1, 3, "Terminal demo", kTitle);
        doubleBox(grid, 3, 5, 16, 75, attr(kLightCyan, kBlack));
        put(grid, 5, 8, "Yellow on blue", attr(kYellow, kBlue));
        put(grid, 6, 8, "Red, blinking", attr(kRed, kBlack, true));
        put(grid, 7, 8, "Black on cyan", attr(kBlack, kCyan));
        put(grid, 8, 8, "Lines \xc4\xb3\xc5 shades \xb0\xb1\xb2 caf\x82", kNormal);
        for (int i = 0; i < kItemCount; ++i) {
            Attr a = i == bar ? kBar : kNormal;
            fill(grid, 10 + i, 8, 10, ' ', a);
            put(grid, 10 + i, 9, kItems[i], a);
        }
        put(grid, 14, 8, "Text: ", kNormal);
        put(grid, 14, 14, text, attr(kYellow, kBlack));
        put(grid, 17, 3, "Chosen: " + chosen, kNormal);
        put(grid, 18, 3, "Last key: ", kNormal);
        // Key names are UTF-8; a printable key shows as its own character.
        std::string name = keyName(lastKey);
        if (isPrintable(lastKey)) name = std::string(1, char(lastKey));
        put(grid, 18, 13, name, kNormal);
        put(grid, 24, 3, "Up/Down move, Enter chooses, type text, F9 shell, Ctrl-Q quits", kNormal);
        put(grid, 25, 80, "*", kNormal);  // the last cell of the screen
        cursor = CursorState{14, 14 + int(text.size()), true};
    }

    // Returns false when the demo should end.
    bool handle(TerminalBackend& backend, Key key) {
        lastKey = key;
        if (key == kCtrlQ) return false;
        if (key == kUp || key == kDown) {
            int next = bar + (key == kUp ? -1 : 1);
            if (next < 0 || next >= kItemCount) {
                backend.beep();
            } else {
                bar = next;
            }
        } else if (key == kEnter) {
            chosen = kItems[bar];
        } else if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (key == kF8) {
            throw 8;  // not a std::exception: main lets it go to std::terminate
        } else if (key == kF9) {
            backend.suspend();
            int status = std::system("printf 'In the shell. Type a line: '; read line; echo \"got $line\"");
            (void)status;
            backend.resume();
        } else if (isPrintable(key)) {
            if (text.size() < kTextWidth) {
                text += char(key);
            } else {
                backend.beep();
            }
        } else if (key == kUnknownKey) {
            backend.beep();
        }
        return true;
    }
};

int run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--pidfile") == 0) {
        if (FILE* f = std::fopen(argv[2], "w")) {
            std::fprintf(f, "%d\n", int(getpid()));
            std::fclose(f);
        }
    }
    TerminalBackend backend;
    Demo demo;
    CellGrid grid;
    CursorState cursor;
    do {
        demo.draw(grid, cursor);
        backend.present(grid, cursor);
    } while (demo.handle(backend, backend.readKey()));
    return 0;
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    try {
        return qv::run(argc, argv);
    } catch (const qv::TerminalClosed& e) {
        // SIGTERM or SIGHUP: the terminal is given back, then the signal
        // takes its course.
        if (e.signal() == 0) return 1;
        std::signal(e.signal(), SIG_DFL);
        std::raise(e.signal());
        return 1;
    } catch (const std::exception& e) {
        qv::restoreTerminal();
        std::fprintf(stderr, "term_demo: %s\n", e.what());
        return 1;
    }
}
