#define NCURSES_WIDECHAR 1
#include "screen/terminal_backend.h"

#include <curses.h>
#include <term.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "base/cp437.h"
#include "screen/key_input.h"
#include "screen/terminal_rescue.h"

// ncurses defines these as macros; the code below calls the functions.
#undef clear
#undef erase
#undef move
#undef refresh

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Asks for xterm's modifyOtherKeys level 2, for Alt as an ESC prefix and for
// pastes marked as such (bracketed paste).
constexpr std::string_view kExtendedKeysOn = "\x1b[>4;2m\x1b[?1036h\x1b[?2004h";
constexpr std::string_view kExtendedKeysOff = "\x1b[>4;0m\x1b[?1036l\x1b[?2004l";

// The curses colour of each PC colour 0-7.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// How the 16 foreground colours reach the terminal.
enum class ColourMode : std::uint8_t {
    Sixteen,     // colours 8-15 of the terminal are the bright ones
    EightBold,   // 8 colours; bright foregrounds are bold
    EightShared, // as EightBold, but only 64 pairs, the pair 0 being grey on black
    Mono,        // no colours: a background shows as reverse video
};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(std::size_t(n));
    }
}

// A terminfo string with its padding ($<5>) removed, or "" when absent.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
    std::string out;
    for (const char* p = value; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// Whether the locale can show ch in one column.
bool localeShows(char32_t ch) {
    if (ch < 0x80) return true;
    char buffer[MB_LEN_MAX];
    std::mbstate_t state{};
    return std::wcrtomb(buffer, wchar_t(ch), &state) != std::size_t(-1) && wcwidth(wchar_t(ch)) == 1;
}

}  // namespace

// The signals read from the backend's signalfd while it holds the terminal:
// size changes, and a hang-up and a request to end unless the program was
// started to ignore them (nohup). A blocked signal is kept for the signalfd
// even when ignored, so one left in the set would end the program all the
// same.
sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGWINCH);
    for (int sig : {SIGHUP, SIGTERM}) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

struct TerminalBackend::State {
    int in = STDIN_FILENO;
    int out = STDOUT_FILENO;
    SCREEN* screen = nullptr;
    int resizeFd = -1;  // signalfd that reports SIGWINCH, SIGHUP and SIGTERM
    sigset_t previousMask{};
    int endSignal = 0;  // SIGHUP or SIGTERM, once one arrived
    struct sigaction previousStop {}, previousResize {};

    ColourMode colourMode = ColourMode::Mono;
    bool glyphs = false;
    std::array<wchar_t, 256> glyph{};

    KeyInput input;

    CellGrid wanted;
    CursorState wantedCursor;
    bool haveWanted = false;
    CellGrid shown;
    bool shownValid = false;
    int cursorVisibility = -1;

    int rows = 0;
    int cols = 0;
    bool suspended = false;

    void chooseGlyphs();
    void setUpColours();
    void drawCell(int row, int col, const Cell& cell);
    void paint();
    void showTooSmall();
    void takeSize();
    void takeInput(int timeoutMs);
    void dropKeysWhileTooSmall();
    std::string blankNormalScreen() const;
    bool tooSmall() const { return rows < kRows || cols < kCols; }
};

void TerminalBackend::State::chooseGlyphs() {
    glyphs = true;
    for (int b = 0; b < 256; ++b) {
        char32_t ch = cp437ToUnicode(std::uint8_t(b));
        if (localeShows(ch)) {
            glyph[b] = wchar_t(ch);
        } else {
            glyph[b] = wchar_t(asciiLookalike(std::uint8_t(b)));
            glyphs = false;
        }
    }
}

void TerminalBackend::State::setUpColours() {
    if (!has_colors() || start_color() == ERR) {
        colourMode = ColourMode::Mono;
        return;
    }
    if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
        colourMode = ColourMode::Sixteen;
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg = 0; bg < 8; ++bg) {
                init_pair(short(1 + fg * 8 + bg), short(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
            }
        }
    } else if (COLOR_PAIRS > 8 * 8) {
        colourMode = ColourMode::EightBold;
        for (int fg = 0; fg < 8; ++fg) {
            for (int bg = 0; bg < 8; ++bg) init_pair(short(1 + fg * 8 + bg), kCursesColour[fg], kCursesColour[bg]);
        }
    } else if (COLOR_PAIRS == 8 * 8) {
        // Pair 0 is fixed to the terminal's own colours, taken as grey on
        // black; numbering pairs by (fg ^ 7) makes grey on black pair 0.
        colourMode = ColourMode::EightShared;
        for (int fg = 0; fg < 8; ++fg) {
            for (int bg = 0; bg < 8; ++bg) {
                int pair = (fg ^ 7) * 8 + bg;
                if (pair != 0) init_pair(short(pair), kCursesColour[fg], kCursesColour[bg]);
            }
        }
    } else {
        colourMode = ColourMode::Mono;
    }
}

void TerminalBackend::State::drawCell(int row, int col, const Cell& cell) {
    int fg = foreground(cell.attr);
    int bg = background(cell.attr);
    attr_t attrs = blinks(cell.attr) ? A_BLINK : A_NORMAL;
    short pair = 0;
    switch (colourMode) {
        case ColourMode::Sixteen: pair = short(1 + fg * 8 + bg); break;
        case ColourMode::EightBold: pair = short(1 + (fg & 7) * 8 + bg); break;
        case ColourMode::EightShared: pair = short(((fg & 7) ^ 7) * 8 + bg); break;
        case ColourMode::Mono:
            if (bg != 0) attrs |= A_REVERSE;
            break;
    }
    if (colourMode != ColourMode::Sixteen && fg >= 8) attrs |= A_BOLD;
    wchar_t text[2] = {glyph[cell.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);  // the last cell of the screen reports ERR but is drawn
}

void TerminalBackend::State::showTooSmall() {
    ::erase();
    std::string message[] = {
        "The window is " + std::to_string(cols) + " x " + std::to_string(rows) + ".",
        "This program needs at least " + std::to_string(kCols) + " x " + std::to_string(kRows) + ".",
        "Please make the window larger.",
        "Keys are ignored until then.",
    };
    constexpr int kLines = int(std::size(message));
    int top = rows > kLines ? (rows - kLines) / 2 : 0;
    for (int i = 0; i < kLines && top + i < rows; ++i) {
        mvaddnstr(top + i, 0, message[i].c_str(), cols);
    }
    if (cursorVisibility != 0) cursorVisibility = curs_set(0) == ERR ? -1 : 0;
    ::refresh();
}

void TerminalBackend::State::paint() {
    if (tooSmall()) {
        showTooSmall();
        return;
    }
    for (int r = 1; r <= kRows && haveWanted; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            const Cell& cell = wanted.at(r, c);
            if (!shownValid || shown.at(r, c) != cell) drawCell(r, c, cell);
        }
    }
    shown = wanted;
    shownValid = haveWanted;
    int visibility = wantedCursor.visible ? 1 : 0;
    if (visibility != cursorVisibility) {
        curs_set(visibility);
        cursorVisibility = visibility;
    }
    if (wantedCursor.visible && CellGrid::inside(wantedCursor.row, wantedCursor.col)) {
        ::move(wantedCursor.row - 1, wantedCursor.col - 1);
    }
    ::refresh();
}

void TerminalBackend::State::takeSize() {
    winsize size{};
    if (ioctl(out, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        resizeterm(size.ws_row, size.ws_col);
    }
    getmaxyx(stdscr, rows, cols);
    // Whatever the terminal shows now is unknown: draw every cell again.
    ::erase();
    clearok(curscr, TRUE);
    shownValid = false;
    paint();
}

// What starts the command shell on a blank screen: light grey on black, the
// cursor at the start of row 25, where the program's screen ends.
std::string TerminalBackend::State::blankNormalScreen() const {
    std::string bytes = capability("sgr0");
    if (colourMode != ColourMode::Mono) {
        for (const auto& [name, colour] : {std::pair{"setaf", COLOR_WHITE}, std::pair{"setab", COLOR_BLACK}}) {
            const char* cap = tigetstr(name);
            if (cap != nullptr && cap != reinterpret_cast<const char*>(-1)) bytes += tiparm(cap, colour);
        }
    }
    bytes += capability("clear");
    const char* cup = tigetstr("cup");
    if (cup != nullptr && cup != reinterpret_cast<const char*>(-1)) bytes += tiparm(cup, kRows - 1, 0);
    return bytes;
}

void TerminalBackend::State::dropKeysWhileTooSmall() {
    while (tooSmall() && input.hasKey()) {
        input.take();
        ::beep();
    }
}

void TerminalBackend::State::takeInput(int timeoutMs) {
    pollfd fds[2] = {{in, POLLIN, 0}, {resizeFd, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0) return;  // timed out or interrupted
    if (fds[1].revents & POLLIN) {
        signalfd_siginfo info;
        bool resized = false;
        while (::read(resizeFd, &info, sizeof info) > 0) {
            if (info.ssi_signo == SIGWINCH)
                resized = true;
            else if (endSignal == 0)
                endSignal = int(info.ssi_signo);
        }
        if (endSignal != 0) throw TerminalClosed(endSignal);
        if (resized) takeSize();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char bytes[256];
        ssize_t n = ::read(in, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) throw TerminalClosed();
        input.feed(std::string_view(bytes, std::size_t(n)), Clock::now());
    }
}

TerminalBackend::TerminalBackend() : s_(std::make_unique<State>()) {
    State& s = *s_;
    if (!isatty(s.in) || !isatty(s.out)) throw std::runtime_error("standard input and output must be a terminal");
    termios normalModes{};
    if (tcgetattr(s.in, &normalModes) != 0) throw std::runtime_error("cannot read the terminal's modes");

    std::setlocale(LC_CTYPE, "");
    // A terminal the program cannot draw on (an unknown type, or one that
    // cannot place the cursor) is refused before anything is written to it.
    // The bytes that leave the program's modes come from the terminal's
    // description, which is only at hand once curses has loaded it; they are
    // recorded before the terminal is taken.
    const char* term = std::getenv("TERM");
    const std::string termName = term && *term ? std::string("\"") + term + "\"" : std::string("(TERM is not set)");
    int err = 0;
    if (setupterm(nullptr, s.out, &err) != OK)
        throw TerminalUnsuitable("unknown terminal type " + termName + ": set TERM to the terminal's type");
    if (capability("cup").empty() || tigetflag("hc") > 0) {
        del_curterm(cur_term);
        throw TerminalUnsuitable("terminal type " + termName + " cannot place the cursor: set TERM to one that can");
    }
    std::string leave = std::string(kExtendedKeysOff) + capability("sgr0") + capability("cnorm") + capability("rmcup");
    del_curterm(cur_term);
    if (!rescue::claim(s.out, normalModes, leave)) throw std::runtime_error("the terminal is already in use");

    // Size changes, a hang-up and a request to end are read from a
    // signalfd, so nothing here runs in a signal handler and the program
    // ends as the operator's keys would end it; curses gets no handlers for
    // SIGWINCH or SIGTSTP.
    const sigset_t watched = watchedSignals();
    sigprocmask(SIG_BLOCK, &watched, &s.previousMask);
    s.resizeFd = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    sigaction(SIGTSTP, nullptr, &s.previousStop);
    sigaction(SIGWINCH, nullptr, &s.previousResize);

    use_env(TRUE);
    use_tioctl(TRUE);  // the window's real size wins over LINES and COLUMNS
    s.screen = newterm(nullptr, stdout, stdin);
    if (s.screen == nullptr) {
        close(s.resizeFd);
        sigprocmask(SIG_SETMASK, &s.previousMask, nullptr);
        rescue::release();
        throw std::runtime_error("cannot start the terminal");
    }
    sigaction(SIGTSTP, &s.previousStop, nullptr);
    sigaction(SIGWINCH, &s.previousResize, nullptr);
    rescue::setTaken(true);

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // keys are read and decoded here, not by curses
    meta(stdscr, TRUE);
    typeahead(-1);
    scrollok(stdscr, FALSE);
    s.chooseGlyphs();
    s.setUpColours();
    s.cursorVisibility = curs_set(0) == ERR ? -1 : 0;
    s.takeSize();
    writeAll(s.out, kExtendedKeysOn);
}

TerminalBackend::~TerminalBackend() {
    State& s = *s_;
    if (rescue::taken()) {
        rescue::setTaken(false);
        writeAll(s.out, kExtendedKeysOff);
        endwin();
    }
    delscreen(s.screen);
    close(s.resizeFd);
    sigprocmask(SIG_SETMASK, &s.previousMask, nullptr);
    rescue::release();
}

void TerminalBackend::present(const CellGrid& cells, const CursorState& cursor) {
    State& s = *s_;
    s.wanted = cells;
    s.wantedCursor = cursor;
    s.haveWanted = true;
    if (!s.suspended) s.paint();
}

Key TerminalBackend::readKey() {
    State& s = *s_;
    if (s.endSignal != 0) throw TerminalClosed(s.endSignal);
    for (;;) {
        s.input.expire(Clock::now());
        s.dropKeysWhileTooSmall();
        if (s.input.hasKey()) return s.input.take();
        s.takeInput(s.input.waitMs(Clock::now()));
    }
}

bool TerminalBackend::keyWaiting() {
    State& s = *s_;
    if (s.endSignal != 0) throw TerminalClosed(s.endSignal);
    if (s.suspended) return false;
    // Keys already read count as much as the terminal's: a burst of keys is
    // read whole, and its last may still be a lone ESC within its timeout.
    if (!s.input.hasKey()) s.takeInput(0);
    s.input.expire(Clock::now());
    s.dropKeysWhileTooSmall();
    return s.input.holding();
}

void TerminalBackend::beep() { ::beep(); }

void TerminalBackend::suspend() {
    State& s = *s_;
    if (s.suspended) return;
    s.suspended = true;
    rescue::setTaken(false);
    writeAll(s.out, kExtendedKeysOff);
    endwin();
    writeAll(s.out, s.blankNormalScreen());
    // The command shell and its programs see size changes as usual.
    sigprocmask(SIG_SETMASK, &s.previousMask, nullptr);
}

void TerminalBackend::resume() {
    State& s = *s_;
    if (!s.suspended) return;
    const sigset_t watched = watchedSignals();
    sigprocmask(SIG_BLOCK, &watched, nullptr);
    s.suspended = false;
    s.input.reset();
    ::refresh();  // back to the program's modes and the alternate screen
    rescue::setTaken(true);
    writeAll(s.out, kExtendedKeysOn);
    s.cursorVisibility = -1;
    s.takeSize();
}

std::string TerminalBackend::pastedText() { return s_->input.pastedText(); }

bool TerminalBackend::showsGlyphs() const { return s_->glyphs; }

int TerminalBackend::endSignal() const { return s_->endSignal; }

}  // namespace qv
