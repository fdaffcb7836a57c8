// The menus: their screens, cell by cell, and the keys of the menu field.
#include <csignal>

#include "golden.h"
#include "app_fixture.h"
#include "app/system_commands.h"

namespace qv::testing {
namespace {

constexpr Attr kBar = attr(kBlack, kLightGrey);

class Menus : public ShellTest {
protected:
    void SetUp() override { openAll(); }

    // The main menu's bar is on the item at this row (7 to 11).
    bool mainBarOn(int itemRow) const {
        Attr bar = itemRow == 11 ? attr(kWhite, kRed, true) : kBar;
        return colourAt(itemRow, 5) == bar;
    }
    bool shellWindowShown() const { return row(11, 37, 9) == "DOS SHELL"; }
    bool logMenuShown() const { return row(10, 10, 21) == "1 - Log By Number    "; }
};

TEST_F(Menus, ScreensMatchTheirDrawings) {
    struct Case {
        const char* name;
        std::vector<Key> path;  // from the main menu to the screen
    } cases[] = {
        {"main_menu", {}},
        {"log_menu", {'2', kEnter}},
        {"report_menu", {'3', kEnter}},
        {"status_report_menu", {'3', kEnter, '2', kEnter}},
        {"maint_menu", {'4', kEnter}},
        {"dos_shell", {'z', kEnter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Key k : c.path) backend.keys.key(k);
        backend.beforeKey = [&, n = c.path.size()]() mutable {
            if (n-- == 0) expectGolden(backend.keys.presented(), c.name);
        };
        backend.keys.key(kCtrlEsc);
        for (Key k : c.path)
            if (k == kEnter) backend.keys.key(kCtrlEsc);
        MAIN_MENU(st);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
    }
}

TEST_F(Menus, SelectorMovesTheBarWithoutRunningTheItem) {
    for (Key selector : {Key('z'), alt('Z')}) {
        bool barOnShell = false, shellShown = true;
        keys({selector, kEnter, kEsc, kEsc});
        backend.beforeKey = [&, n = 0]() mutable {
            if (++n == 2) {  // after the selector, before Enter
                barOnShell = mainBarOn(11);
                shellShown = shellWindowShown();
            }
            if (n == 3) {
                EXPECT_TRUE(shellWindowShown());  // Enter ran it
            }
        };
        MAIN_MENU(st);
        EXPECT_TRUE(barOnShell) << keyName(selector);
        EXPECT_FALSE(shellShown) << keyName(selector);
        EXPECT_EQ(beeps(), 0);
    }
}

TEST_F(Menus, UnknownSelectorsAndKeysThatAreNotHotBeepAndKeepTheBar) {
    // "8" in the log menu, Alt-D in the main menu.
    int seen = 0;
    keys({'2', kEnter, '3', '8', kEsc, alt('D'), kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 5) {  // after "8"
            EXPECT_EQ(colourAt(12, 10), kBar);  // the bar stayed on item 3
            EXPECT_EQ(beeps(), 1);
            ++seen;
        }
        if (n == 7) {  // after Alt-D in the main menu
            EXPECT_TRUE(mainBarOn(8));
            EXPECT_FALSE(shellWindowShown());
            EXPECT_EQ(beeps(), 2);
            ++seen;
        }
    };
    MAIN_MENU(st);
    EXPECT_EQ(seen, 2);
}

TEST_F(Menus, DownOnTheLastItemRunsItUpOnTheFirstRunsNothing) {
    bool ranShell = false, stayed = false;
    keys({kUp, kEnd, kDown, kEsc, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 2) stayed = mainBarOn(7) && !shellWindowShown() && beeps() == 0;
        if (n == 4) ranShell = shellWindowShown();
    };
    MAIN_MENU(st);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(ranShell);
}

TEST_F(Menus, TabOnTheLastItemWrapsToTheFirst) {
    bool onFirst = false;
    keys({kEnd, kTab, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        if (++n == 3) onFirst = mainBarOn(7);
    };
    MAIN_MENU(st);
    EXPECT_TRUE(onFirst);
}

TEST_F(Menus, CtrlEnterRunsTheHighlightedItemAndCtrlEscLeavesFromAnywhere) {
    bool logShown = false, backInMain = false;
    keys({kDown, kCtrlEnter, kDown, kDown, kCtrlEsc, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 3) logShown = logMenuShown();
        if (n == 6) backInMain = !logMenuShown() && mainBarOn(8);
    };
    MAIN_MENU(st);
    EXPECT_TRUE(logShown);
    EXPECT_TRUE(backInMain);  // the bar is on the item that ran
}

TEST_F(Menus, AltDInASubMenuRunsTheShellAndKeepsActionAndTheBar) {
    st.Action = kActionDelete;
    bool filesClosedDuringShell = false;
    bool blankDuringShell = false;
    commands.during = [&] {
        filesClosedDuringShell = true;
        for (data::RecordFile* f : st.files()) filesClosedDuringShell = filesClosedDuringShell && !f->isOpen();
        // The command starts on a blank screen, light grey on black, the
        // cursor shown at row 25, column 1.
        blankDuringShell = backend.keys.suspends() == 1;
        for (int r = 1; r <= kRows; ++r)
            blankDuringShell = blankDuringShell && row(r) == std::string(kCols, ' ') &&
                               colourAt(r, 1) == attr(kLightGrey, kBlack) && colourAt(r, kCols) == attr(kLightGrey, kBlack);
        const CursorState& c = backend.keys.presentedCursor();
        blankDuringShell = blankDuringShell && c.visible && c.row == 25 && c.col == 1;
    };
    bool shellThenLog = false, filesReopened = false;
    keys({'2', kEnter, '4', alt('D'), kEnter, kEsc, kEsc, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 6) {  // back in the shell window after the command
            filesReopened = true;
            for (data::RecordFile* f : st.files()) filesReopened = filesReopened && f->isOpen();
            EXPECT_TRUE(shellWindowShown());
            EXPECT_EQ(colourAt(14, 28), attr(kBlack, kLightGrey, true));
        }
        if (n == 7) shellThenLog = logMenuShown() && colourAt(13, 10) == kBar && !shellWindowShown();
    };
    MAIN_MENU(st);
    EXPECT_EQ(commands.ran, std::vector<std::string>{"COMMAND.COM"});
    EXPECT_TRUE(filesClosedDuringShell);
    EXPECT_TRUE(blankDuringShell);
    EXPECT_TRUE(filesReopened);
    EXPECT_TRUE(shellThenLog);
    EXPECT_EQ(st.Action, kActionDelete);
}

TEST_F(Menus, TheCommandShellRestoresTheScreenExactly) {
    CellGrid before;
    bool same = false;
    keys({'z', kEnter, kEnter, kEsc, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 3) before = backend.keys.presented();  // the shell window, bar on its item
        if (n == 4) same = backend.keys.presented() == before;
    };
    MAIN_MENU(st);
    EXPECT_TRUE(same);
    EXPECT_EQ(commands.ran.size(), 1u);
}

TEST_F(Menus, AShellThatCannotStartIsReportedOnceTheFilesAreOpenAgain) {
    commands.failure = "CANNOT START zsh: NO SUCH FILE OR DIRECTORY";
    std::string message;
    bool filesOpen = false, backInShellWindow = false;
    keys({'z', kEnter, kEnter, kEnter, kEsc, kEsc});
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        if (n == 4) {  // the stop window, over the blank screen of the command
            message = row(13, 18, 46);
            filesOpen = true;
            for (data::RecordFile* f : st.files()) filesOpen = filesOpen && f->isOpen();
        }
        if (n == 5) backInShellWindow = shellWindowShown() && row(13, 18, 46).find('\'') == std::string::npos;
    };
    MAIN_MENU(st);
    EXPECT_EQ(message, centred("'CANNOT START zsh: NO SUCH FILE OR DIRECTORY'", 46));
    EXPECT_TRUE(filesOpen);
    EXPECT_TRUE(backInShellWindow);
}

// The real runner: a shell that is not there is a failure to start; a
// command that runs and fails is not. SIGTERM while a command runs ends the
// command (by SIGHUP) and is handed back, not let end the program.
TEST(SystemCommandsTest, TellsAShellThatCannotStartFromACommandThatFailsOrWasEnded) {
    const char* saved = std::getenv("SHELL");
    std::string previous = saved ? saved : "";
    ::setenv("SHELL", "/nonexistent-qv/qvsh", 1);
    SystemCommands commands;
    struct Case {
        std::string line;
        std::string failure;
        int endSignal;
    };
    const Case cases[] = {
        {"COMMAND.COM", "CANNOT START qvsh: NO SUCH FILE OR DIRECTORY", 0},
        {"exit 3", "", 0},
        {"/nonexistent-qv/tool 2>/dev/null", "", 0},  // sh started; the command failed in it
        {"kill -TERM $PPID; exec sleep 60", "", SIGTERM},
        {"kill -HUP $PPID; exec sleep 60", "", SIGHUP},
    };
    for (const Case& c : cases) {
        const CommandOutcome outcome = commands.run(c.line);
        EXPECT_EQ(outcome.failure, c.failure) << c.line;
        EXPECT_EQ(outcome.endSignal, c.endSignal) << c.line;
    }
    // The program's own handling of the signals is as it was.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGTERM));
    if (saved) ::setenv("SHELL", previous.c_str(), 1);
    else ::unsetenv("SHELL");
}

TEST_F(Menus, DateAndTimeRefreshOnlyWhenAFieldCompletes) {
    std::vector<std::string> shown;
    keys({kDown, kEnter, kEsc, kEsc});  // "2": the log menu opens and is left
    backend.beforeKey = [&, n = 0]() mutable {
        ++n;
        shown.push_back(row(2, 3, 8) + " " + row(3, 3, 8));
        clock.set(dayNumber({2027, 1, 2}), timeNumber({0, 0, 1, 0}));
    };
    MAIN_MENU(st);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown[0], "12/12/26 17:05:09");
    EXPECT_EQ(shown[1], "12/12/26 17:05:09");  // Down moved the bar; nothing completed
    EXPECT_EQ(shown.back(), " 1/02/27  0:00:01");  // refreshed after the log menu returned
}

TEST_F(Menus, EscInTheMainMenuEndsIt) {
    keys({kEsc});
    MAIN_MENU(st);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_EQ(screen.depth(), 0);
}

}  // namespace
}  // namespace qv::testing
