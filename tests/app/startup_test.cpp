// Start-up: opening the four files, rebuilding missing key files, and the
// stop window for a file that cannot be opened.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app_fixture.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class StartUp : public ShellTest {
protected:
    std::size_t indexOf(const std::string& text) const {
        std::size_t i = 0;
        while (i < backend.lastRows.size() && backend.lastRows[i].text != centred(text, 80)) ++i;
        return i;
    }
    bool shown(const std::string& text) const { return indexOf(text) < backend.lastRows.size(); }
};

TEST_F(StartUp, SoundFilesAreSharedInOrderThenTheMainMenuShows) {
    bool menuShown = false;
    backend.beforeKey = [&] {
        menuShown = row(2, 26, 14) == "Ostrane System";
        for (data::RecordFile* f : st.files()) EXPECT_TRUE(f->isOpen()) << f->decl().name;
    };
    keys({kEsc});
    QVLOG(st);
    EXPECT_TRUE(menuShown);
    const char* order[] = {"SHARING FILE: QVLOG", "SHARING FILE: QVDEPT", "SHARING FILE: QVPRI",
                           "SHARING FILE: QVASSGN"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(shown(order[i])) << order[i];
        if (i) {
            EXPECT_LT(indexOf(order[i - 1]), indexOf(order[i]));
        }
    }
    // The 19 characters of the first message start at column 32.
    EXPECT_EQ(centred("SHARING FILE: QVLOG", 80).find('S'), 31u);
    for (data::RecordFile* f : st.files()) EXPECT_FALSE(f->isOpen()) << "left open: " << f->decl().name;
}

TEST_F(StartUp, MissingKeyFilesAreRebuiltAndStartUpGoesOn) {
    fs::remove(fs::path(folder_) / "QVDEPT.K01");
    bool opened = false;
    backend.beforeKey = [&] {
        opened = true;
        for (data::RecordFile* f : st.files()) opened = opened && f->isOpen();
    };
    keys({kEsc});
    QVLOG(st);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(shown("REBUILDING KEY FILES FOR QVDEPT"));
    EXPECT_FALSE(shown("REBUILDING KEY FILES FOR QVLOG"));
    EXPECT_TRUE(shown("SHARING FILE: QVASSGN"));
    EXPECT_EQ(centred("REBUILDING KEY FILES FOR QVLOG", 80).find('R'), 25u);
    EXPECT_TRUE(fs::exists(fs::path(folder_) / "QVDEPT.K01"));
    EXPECT_TRUE(data::checkFolder(folder_).empty());
}

TEST_F(StartUp, RebuildMessageIsBlackOnLightGrey) {
    fs::remove(fs::path(folder_) / "QVLOG.K03");
    keys({kEsc});
    QVLOG(st);
    std::size_t i = indexOf("REBUILDING KEY FILES FOR QVLOG");
    ASSERT_LT(i, backend.lastRows.size());
    EXPECT_EQ(backend.lastRows[i].colour, attr(kBlack, kLightGrey));
    EXPECT_EQ(backend.lastRows[0].colour, attr(kLightGrey, kBlack));
}

TEST_F(StartUp, MissingDataFileShowsTheStopWindowUntilTheOperatorEnds) {
    for (const char* name : {"QVPRI.DAT", "QVPRI.K01", "QVPRI.K02"}) fs::remove(fs::path(folder_) / name);
    std::vector<std::string> messages;
    backend.beforeKey = [&] {
        messages.push_back(row(13, 18, 46));
        EXPECT_TRUE(st.QVLOG.isOpen());
        EXPECT_TRUE(st.QVDEPT.isOpen());
        EXPECT_FALSE(st.QVPRI.isOpen());
        EXPECT_FALSE(st.QVASSGN.isOpen());
        EXPECT_EQ(row(11, 16, 50).find("Program Stop"), 16u);
        EXPECT_EQ(row(15, 18, 46), centred("Press Esc to quit program, Enter to continue", 46));
    };
    keys({'x', kEnter, kEsc});
    QVLOG(st);  // returns: the program ends
    ASSERT_EQ(messages.size(), 3u);
    for (const std::string& m : messages) EXPECT_EQ(m, centred("'QVPRI: FILE NOT FOUND'", 46));
    EXPECT_EQ(beeps(), 1);  // 'x' is no key of the stop window
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    // Ended through the stop window: a failure for the shell, and a line
    // naming the folder and the remedy.
    ASSERT_TRUE(st.stopped.has_value());
    EXPECT_NE(st.stopped->status, 0);
    EXPECT_EQ(stopLine(*st.stopped, "/data/x"),
              "qvlog: QVPRI: FILE NOT FOUND in /data/x: start qvlog in the folder of the data files, or make them "
              "there with `qvtool create /data/x` (`qvtool demo /data/x` adds sample data)");
}

// A key file that must be rebuilt but cannot be, or that no rebuild mends,
// stops start-up exactly as a file that cannot be opened: the stop window
// until the operator ends, the files after it never opened, no menu.
TEST_F(StartUp, AKeyFileTheRebuildCannotMendShowsTheStopWindow) {
    struct Case {
        const char* what;
        const char* target;   // what QVDEPT.K01 is made a symbolic link to
        const char* message;  // the whole message, or its start
        bool whole;
    };
    const Case cases[] = {
        // Missing, so rebuilt; the rebuild cannot create it.
        {"a link into a missing folder", "/nonexistent-qv/QVDEPT.K01", "'QVDEPT: ACCESS DENIED'", true},
        // Whatever is written to it, it reads back empty.
        {"a link to the null device", "/dev/null", "'QVDEPT: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(fs::path(folder_) / "QVDEPT.K01");
        fs::create_symlink(c.target, fs::path(folder_) / "QVDEPT.K01");
        std::vector<std::string> fatal;
        for (data::RecordFile* f : st.files())
            f->setFailureWatch([&](const data::Result& r) { fatal.push_back(r.text); });
        std::vector<std::string> messages;
        bool menuShown = false;
        backend.beforeKey = [&] {
            messages.push_back(row(13, 18, 46));
            menuShown = menuShown || row(2, 26, 14) == "Ostrane System";
            EXPECT_TRUE(st.QVLOG.isOpen());
            EXPECT_FALSE(st.QVPRI.isOpen());
            EXPECT_FALSE(st.QVASSGN.isOpen());
        };
        backend.lastRows.clear();
        keys({kEnter, kEsc});
        QVLOG(st);
        if (c.whole) {
            EXPECT_TRUE(fatal.empty()) << fatal.front();
            EXPECT_TRUE(shown("REBUILDING KEY FILES FOR QVDEPT"));
        }
        EXPECT_FALSE(shown("SHARING FILE: QVPRI"));
        EXPECT_FALSE(menuShown);
        ASSERT_EQ(messages.size(), 2u);
        for (const std::string& m : messages) {
            if (c.whole)
                EXPECT_EQ(m, centred(c.message, 46));
            else
                EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
        for (data::RecordFile* f : st.files()) EXPECT_FALSE(f->isOpen()) << "left open: " << f->decl().name;
    }
}

TEST_F(StartUp, StopWindowEndsOnCtrlEscAndCtrlQAndKeepsLongMessagesToTheBox) {
    for (Key end : {kCtrlEsc, kCtrlQ}) {
        keys({end});
        bool ended = false;
        try {
            stopWindow(st, std::string(60, 'x'));
        } catch (const ProgramEnd&) {
            ended = true;
        }
        EXPECT_TRUE(ended) << keyName(end);
    }
    EXPECT_EQ(row(13, 18, 46), "'" + std::string(45, 'x'));
    // Closed: what the window covered is back.
    EXPECT_EQ(rowText(screen.cells(), 13), std::string(80, ' '));
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

TEST_F(StartUp, CtrlCWhileWaitingForAHeldRecordOffersToEndTheProgram) {
    openAll();
    st.QVD.Dept = "SALES";
    st.QVDEPT.add();
    ASSERT_EQ(st.QVDEPT.errorCode(), 0);

    HeadlessBackend otherKeys;
    Screen otherScreen(otherKeys, clock);
    Station other(folder_, clock, otherScreen, commands, printer);
    other.QVDEPT.share();
    other.QVDEPT.hold();
    other.QVDEPT.get(1);
    ASSERT_EQ(other.QVDEPT.heldRecord(), 1u);

    watchHoldWaits(st);
    st.QVDEPT.setHoldLimit(std::chrono::seconds(5));  // bounds the test if no window comes
    std::vector<std::string> shown;
    backend.beforeKey = [&] { shown.push_back(row(13, 18, 46)); };
    keys({ctrl('C'), kEnter, ctrl('C'), kEsc});
    st.QVD.Dept = "untouched";
    st.QVDEPT.hold();
    st.QVDEPT.get(1);  // nothing is thrown through the services
    EXPECT_EQ(st.QVDEPT.errorCode(), data::kEndedWhileWaiting);
    EXPECT_EQ(st.QVD.Dept.trimmed(), "untouched");
    EXPECT_EQ(st.QVDEPT.heldRecord(), 0u);
    EXPECT_EQ(other.QVDEPT.heldRecord(), 1u);
    EXPECT_THROW(endIfEndedWhileWaiting(st.QVDEPT), ProgramEnd);
    // Each Ctrl-C shows the stop window: Enter goes on waiting, Esc ends.
    // (The first entry is the key read while nothing was shown yet.)
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], centred("'RECORD HELD BY ANOTHER STATION'", 46));
    EXPECT_EQ(shown[3], centred("'RECORD HELD BY ANOTHER STATION'", 46));
    EXPECT_EQ(screen.depth(), 0);
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// Damage a rebuild cannot mend (a data file shorter than its header says, a
// memo chain leading past the end of the memo file) stops start-up in the
// stop window naming the file, instead of ending the program unseen; the
// files after it are never opened.
TEST_F(StartUp, ADamagedDataOrMemoFileShowsTheStopWindowNamingIt) {
    openAll();
    for (int n = 1; n <= 20; ++n) {
        st.QVL = {};
        st.QVL.Number = n;
        st.QVL.Status = "O";
        for (auto& line : st.QVL.ProblemLine) line = std::string(70, char('A' + n % 26));
        st.QVLOG.add();
        ASSERT_EQ(st.QVLOG.errorCode(), 0);
    }
    for (data::RecordFile* f : st.files()) f->close();

    struct Case {
        const char* file;
        bool half;  // else cut by one byte
    };
    const Case cases[] = {{"QVLOG.MEM", true}, {"QVLOG.DAT", false}, {"QVLOG.DAT", true}};
    const fs::path dir(folder_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.half ? " cut to half" : " cut by one byte"));
        const fs::path saved = dir / "saved";
        fs::copy_file(dir / c.file, saved, fs::copy_options::overwrite_existing);
        const auto size = fs::file_size(dir / c.file);
        fs::resize_file(dir / c.file, c.half ? size / 2 : size - 1);
        std::vector<std::string> messages;
        bool menuShown = false;
        backend.beforeKey = [&] {
            messages.push_back(row(13, 18, 46));
            menuShown = menuShown || row(2, 26, 14) == "Ostrane System";
            EXPECT_FALSE(st.QVLOG.isOpen());
            EXPECT_FALSE(st.QVDEPT.isOpen());
        };
        keys({kEnter, kEsc});
        QVLOG(st);
        EXPECT_FALSE(menuShown);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].rfind("'QVLOG: " + std::string(c.file), 0), 0u) << messages[0];
        fs::copy_file(saved, dir / c.file, fs::copy_options::overwrite_existing);
    }
}

// Damage met while working (a leaf chain of the number key that leads back
// to its own leaf, met by the number list) shows the stop window naming the
// file. Enter goes on: the key is repaired on the spot and the list scrolls
// on. Esc ends the program, a failure for the shell.
TEST_F(StartUp, DamageMetWhileWorkingShowsTheStopWindowNamingTheFile) {
    openAll();
    for (int n = 1; n <= 200; ++n) {
        st.QVL = {};
        st.QVL.Number = n;
        st.QVL.Status = "O";
        st.QVL.Description = "PROBLEM " + std::to_string(n);
        st.QVLOG.add();
        ASSERT_EQ(st.QVLOG.errorCode(), 0);
    }
    for (data::RecordFile* f : st.files()) f->close();
    const fs::path k01 = fs::path(folder_) / "QVLOG.K01";
    const fs::path saved = fs::path(folder_) / "saved";
    fs::copy_file(k01, saved);

    struct Case {
        const char* name;
        Key choice;
    } cases[] = {{"Enter goes on", kEnter}, {"Esc ends", kEsc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(saved, k01, fs::copy_options::overwrite_existing);
        {
            // The first leaf's next leaf made itself.
            std::fstream key(k01, std::ios::in | std::ios::out | std::ios::binary);
            auto get = [&](std::streamoff at, int bytes) {
                std::uint8_t b[4]{};
                key.seekg(at);
                key.read(reinterpret_cast<char*>(b), bytes);
                std::uint32_t v = 0;
                for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
                return v;
            };
            std::uint32_t leaf = get(0, 4);
            for (std::uint32_t level = get(33, 2); level > 1; --level) leaf = get(leaf * 512 + 13, 4);
            const std::uint8_t self[4] = {std::uint8_t(leaf), std::uint8_t(leaf >> 8), std::uint8_t(leaf >> 16),
                                          std::uint8_t(leaf >> 24)};
            key.seekp(leaf * 512 + 1);
            key.write(reinterpret_cast<const char*>(self), 4);
        }
        // Each stop window shown; the page downs it meets beep.
        std::vector<std::string> stops;
        bool stopShown = false;
        backend.beforeKey = [&] {
            const bool now = row(11, 16, 50).find("Program Stop") != std::string::npos;
            if (now && !stopShown) stops.push_back(row(13, 18, 46));
            stopShown = now;
        };
        st.stopped.reset();
        backend.keys.keys({'2', kEnter, '1', kEnter});
        for (int i = 0; i < 12; ++i) backend.keys.key(kPgDn);
        backend.keys.key(c.choice);
        if (c.choice == kEnter) backend.keys.keys({kPgDn, kCtrlEsc, kEsc, kEsc});
        QVLOG(st);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        EXPECT_EQ(screen.depth(), 0);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_NE(stops[0].find("'QVLOG.K01: LEAF CHAIN IS OUT OF ORDER"), std::string::npos) << stops[0];
        if (c.choice == kEnter) {
            EXPECT_FALSE(st.stopped.has_value());
            EXPECT_TRUE(data::checkFolder(folder_).empty());  // mended on the spot
        } else {
            ASSERT_TRUE(st.stopped.has_value());
            EXPECT_NE(st.stopped->status, 0);
            EXPECT_NE(stopLine(*st.stopped, "/d").find("QVLOG.K01: LEAF CHAIN IS OUT OF ORDER"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace qv::testing

namespace qv::testing {
namespace {

// A file cut short (to nothing, to half) while the log's list is open: the
// key that next reads it (the end of the list, the last problem's form)
// shows the stop window naming the file, and Esc there ends the program as
// a failure, instead of the program ending by a signal.
TEST_F(StartUp, AFileCutWhileBrowsingShowsTheStopWindowNamingIt) {
    openAll();
    for (int n = 1; n <= 200; ++n) {
        st.QVL = {};
        st.QVL.Number = n;
        st.QVL.Status = "O";
        st.QVL.Description = "PROBLEM " + std::to_string(n);
        st.QVL.ProblemLine[0] = "THE TEXT OF PROBLEM " + std::to_string(n);
        st.QVLOG.add();
        ASSERT_EQ(st.QVLOG.errorCode(), 0);
    }
    for (data::RecordFile* f : st.files()) f->close();
    const fs::path dir(folder_);
    // Each file with the key before which it is cut: the data and memo
    // files once the list is shown; the key file just before the list
    // opens (the nodes a shown list has read are kept in memory, and a
    // station that never reads the cut part has nothing to meet).
    const struct {
        const char* file;
        std::size_t cutAt;
    } files[] = {{"QVLOG.DAT", 4}, {"QVLOG.MEM", 4}, {"QVLOG.K01", 2}};
    // The folder as it was, put back before each case (a repair may have
    // touched the other files too).
    const fs::path saved = dir / "saved";
    fs::create_directory(saved);
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) fs::copy_file(e.path(), saved / e.path().filename());

    const Key script[] = {'2', kEnter, '1', kEnter, kCtrlPgDn, kEnter};
    for (const auto& [file, cutAt] : files) {
        for (bool half : {false, true}) {
            SCOPED_TRACE(std::string(file) + (half ? " cut to half" : " cut to nothing"));
            for (const auto& e : fs::directory_iterator(saved))
                fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
            std::vector<std::string> stops;
            bool stopShown = false;
            std::size_t played = 0;
            int escapes = 0;
            // Keys one at a time: the script, the file cut once the list is
            // shown; Esc at the stop window, and Esc out of whatever is open
            // once the script is done.
            backend.beforeKey = [&] {
                const bool now = row(11, 16, 50).find("Program Stop") != std::string::npos;
                if (now && !stopShown) stops.push_back(row(13, 18, 46));
                stopShown = now;
                if (played == cutAt && !now) {
                    const fs::path f = dir / file;
                    fs::resize_file(f, half ? fs::file_size(f) / 2 : 0);
                }
                if (!now && played < std::size(script)) {
                    backend.keys.key(script[played++]);
                } else if (escapes++ < 20) {
                    backend.keys.key(kEsc);
                    played = std::size(script);
                }
            };
            st.stopped.reset();
            QVLOG(st);
            ASSERT_EQ(stops.size(), 1u);
            EXPECT_NE(stops[0].find("'" + std::string(file) + ": "), std::string::npos) << stops[0];
            ASSERT_TRUE(st.stopped.has_value());
            EXPECT_NE(st.stopped->status, 0);
        }
    }
}

}  // namespace
}  // namespace qv::testing
