// Stations meeting at a write: a number reserved by Ins and then saved by
// another station survives the reserving station's giving up; a write the
// disk refuses shows the stop window and the operator's values stay.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>

#include "app/problem_forms.h"
#include "data/record_update.h"
#include "app_fixture.h"

namespace qv::testing {
namespace {

class WriteStep : public ShellTest {
protected:
    void SetUp() override {
        openAll();
        backend.beforeKey = [this] {
            if (auto it = before.find(++keysRead); it != before.end()) it->second();
        };
    }
    void addProblem(std::int32_t number) {
        st.QVLOG.clear();
        st.QVL.Number = number;
        st.QVL.Status = "O";
        st.QVL.Priority = 2;
        st.QVL.Description = "PRINTER JAMS";
        st.QVL.ProblemLine[0] = "LINE 01";
        st.QVLOG.add();
        ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
    }
    void addLevel(std::int32_t level) {
        st.QVPRI.clear();
        st.QVP.Priority = level;
        st.QVP.Description = "Level";
        st.QVPRI.add();
        ASSERT_EQ(st.QVPRI.errorCode(), 0) << st.QVPRI.error();
    }
    std::string screenText() const {
        std::string s;
        for (int r = 1; r <= 25; ++r) s += row(r) + "\n";
        return s;
    }
    void type(std::string_view text) { backend.keys.type(text); }
    void press(Key k, int times = 1) {
        for (int i = 0; i < times; ++i) backend.keys.key(k);
    }

    std::map<int, std::function<void()>> before;  // by the number of the key read, from 1
    int keysRead = 0;
};

// Station A reserves 1301 with Ins; station B opens 1301 from its own list,
// fills it in and saves it; A completes, is shown B's version, and leaves:
// 1301 keeps B's work.
TEST_F(WriteStep, AReservedNumberAnotherStationSavedSurvivesGivingItUp) {
    addProblem(1300);
    OtherStation b(folder_);
    press(kIns);                   // 1: Update LOG on 1301, reserved
    press(kEnter, 5);              // 2-6: to the priority
    type("07");                    // 7-8
    press(kCtrlEnter);             // 9: stops at the empty description
    type("a work");                // 10-15
    press(kCtrlEnter);             // 16: meets B's version
    press(kCtrlEsc);               // 17: gives up
    press(kEsc);                   // 18: leaves the list
    before[16] = [&] {
        b.st.QVL.Number = 1301;
        b.st.QVLOG.get(data::QVLRecord::NumberKey);
        ASSERT_EQ(b.st.QVLOG.errorCode(), 0) << "the reservation is there for B to open";
        b.backend.keys.keys({kEnter, kEnter, kEnter, kEnter, kEnter, '0', '3', kCtrlEnter});
        b.backend.keys.type("b work");
        b.backend.keys.key(kCtrlEnter);
        b.st.Action = kActionChange;
        RPT_QVLOGFRM(b.st);
        EXPECT_EQ(b.st.Action, kActionDone);
        EXPECT_EQ(b.backend.keys.keysLeft(), 0u);
    };
    std::string shown;
    before[17] = [&] { shown = screenText(); };
    SHO_QVNUM(st);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_NE(shown.find("CHANGED BY ANOTHER STATION"), std::string::npos) << shown;
    EXPECT_NE(shown.find("B WORK"), std::string::npos) << shown;

    st.QVLOG.clear();
    st.QVL.Number = 1301;
    st.QVLOG.get(data::QVLRecord::NumberKey);
    ASSERT_EQ(st.QVLOG.errorCode(), 0) << "B's problem was deleted";
    EXPECT_EQ(st.QVL.Description.trimmed(), "B WORK");
    EXPECT_EQ(st.QVL.Priority, 3);
    EXPECT_EQ(st.QVLOG.recordCount(), 2u);
}

// The same on the priority levels: level 4, reserved by A, saved by B.
TEST_F(WriteStep, AReservedLevelAnotherStationSavedSurvivesGivingItUp) {
    for (std::int32_t level = 1; level <= 3; ++level) addLevel(level);
    OtherStation b(folder_);
    press(kIns);           // 1: the form on level 4, reserved
    press(kEnter);         // 2: to the wording
    type("a level");       // 3-9
    press(kCtrlEnter);     // 10: meets B's version
    press(kCtrlEsc);       // 11: gives up
    press(kEsc);           // 12: leaves the list
    before[10] = [&] {
        b.st.QVP.Priority = 4;
        b.st.QVPRI.get(data::QVPRecord::PriorityKey);
        ASSERT_EQ(b.st.QVPRI.errorCode(), 0);
        b.backend.keys.key(kEnter);
        b.backend.keys.type("b level");
        b.backend.keys.key(kCtrlEnter);
        b.st.Action = kActionChange;
        UPD_PRI_TAB(b.st);
        EXPECT_EQ(b.st.Action, kActionDone);
        EXPECT_EQ(b.backend.keys.keysLeft(), 0u);
    };
    std::string shown;
    before[11] = [&] { shown = screenText(); };
    TAB_PRI(st);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_NE(shown.find("CHANGED BY ANOTHER STATION"), std::string::npos) << shown;

    st.QVPRI.clear();
    st.QVP.Priority = 4;
    st.QVPRI.get(data::QVPRecord::PriorityKey);
    ASSERT_EQ(st.QVPRI.errorCode(), 0) << "B's level was deleted";
    EXPECT_EQ(st.QVP.Description.trimmed(), "b level");
    EXPECT_EQ(st.QVPRI.recordCount(), 4u);
}

// A full disk at the write: the stop window names the file and the error;
// Enter goes back to the form with the operator's values, and once there is
// room the same completion writes them. Esc ends the program.
TEST_F(WriteStep, AFullDiskShowsTheStopWindowAndEnterKeepsTheOperatorsValues) {
    addProblem(350);
    const data::RecordNumber n = st.QVLOG.pointer();
    bool full = true;
    st.QVLOG.setWriteFault([&] { return full ? ENOSPC : 0; });

    st.QVLOG.get(n);
    press(kEnter, 8);           // 1-8: to the description
    type("smoke");              // 9-13
    press(kCtrlEnter);          // 14: the write fails
    press(kEnter);              // 15: in the stop window: go on
    press(kCtrlEnter);          // 16: completes again
    std::string stopShown, formShown;
    before[15] = [&] { stopShown = screenText(); };
    before[16] = [&] {
        formShown = screenText();
        full = false;
    };
    st.Action = kActionChange;
    RPT_QVLOGFRM(st);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_NE(stopShown.find("Program Stop"), std::string::npos) << stopShown;
    EXPECT_NE(stopShown.find("QVLOG.DAT: No space left on device"), std::string::npos) << stopShown;
    EXPECT_NE(formShown.find("SMOKE"), std::string::npos) << formShown;
    EXPECT_EQ(formShown.find("Program Stop"), std::string::npos) << formShown;
    EXPECT_EQ(st.Action, kActionDone);
    st.QVLOG.get(n);
    EXPECT_EQ(st.QVL.Description.trimmed(), "SMOKE");

    // Esc in the stop window ends the program; nothing is written.
    full = true;
    keysRead = 0;
    before.clear();
    press(kEnter, 8);
    type("fire");
    press(kCtrlEnter);
    press(kEsc);
    st.Action = kActionChange;
    EXPECT_THROW(RPT_QVLOGFRM(st), ProgramEnd);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    full = false;
    st.QVLOG.get(n);
    EXPECT_EQ(st.QVL.Description.trimmed(), "SMOKE");
    EXPECT_TRUE(data::checkFolder(folder_).empty());
}

// Damage the write step meets (the problem's memo cut short while its form
// is open) comes back as the write's outcome, and the terminal decides on
// the stop window from it: one window naming the file, told once, with the
// program's watch of the files' failures in place as start-up sets it.
// Enter goes back to the form; Esc ends the program with the whole report
// (code, file) for the shell, and the dump file keeps it.
TEST_F(WriteStep, DamageMetByTheWriteShowsOneStopWindowNamingTheFile) {
    addProblem(350);
    addProblem(351);  // its memo ends the memo file
    const data::RecordNumber n = st.QVLOG.pointer();
    const std::filesystem::path memo = std::filesystem::path(folder_) / "QVLOG.MEM";
    const std::filesystem::path saved = std::filesystem::path(folder_) / "saved";
    std::filesystem::copy_file(memo, saved);
    // Another station's change (of problem 350) makes this one read afresh
    // what it had read; then the memo file loses its last byte.
    OtherStation other(folder_);
    auto cut = [&] {
        other.st.QVL.Number = 350;
        other.st.QVLOG.get(data::QVLRecord::NumberKey);
        other.st.QVL.Dept = "ELSEWHERE";
        other.st.QVLOG.put();
        ASSERT_EQ(other.st.QVLOG.errorCode(), 0) << other.st.QVLOG.error();
        std::filesystem::resize_file(memo, std::filesystem::file_size(memo) - 1);
    };
    watchFailures(st);

    st.QVLOG.get(n);
    press(kEnter, 8);           // 1-8: to the description
    type("smoke");              // 9-13
    press(kCtrlEnter);          // 14: the write meets the cut memo
    press(kEnter);              // 15: in the stop window: go on
    press(kCtrlEsc);            // 16: leaves the form
    std::string stopShown, formShown;
    before[14] = cut;
    before[15] = [&] { stopShown = screenText(); };
    before[16] = [&] { formShown = screenText(); };
    st.Action = kActionChange;
    RPT_QVLOGFRM(st);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_NE(stopShown.find("Program Stop"), std::string::npos) << stopShown;
    EXPECT_NE(stopShown.find("'QVLOG.MEM: "), std::string::npos) << stopShown;
    EXPECT_EQ(formShown.find("Program Stop"), std::string::npos) << "told twice:\n" << formShown;
    EXPECT_NE(formShown.find("SMOKE"), std::string::npos) << formShown;
    EXPECT_FALSE(st.stopped.has_value());
    for (data::RecordFile* f : st.files()) EXPECT_FALSE(f->fault()) << f->decl().name;

    // Esc in the stop window ends the program with the report.
    std::filesystem::copy_file(saved, memo, std::filesystem::copy_options::overwrite_existing);
    st.QVLOG.get(n);
    ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
    keysRead = 0;
    before.clear();
    press(kEnter, 8);
    type("fire");
    press(kCtrlEnter);
    press(kEsc);
    before[13] = cut;
    st.Action = kActionChange;
    EXPECT_THROW(RPT_QVLOGFRM(st), ProgramEnd);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    ASSERT_TRUE(st.stopped.has_value());
    EXPECT_EQ(st.stopped->status, 3);
    const std::string line = stopLine(*st.stopped, folder_);
    EXPECT_NE(line.find("QVLOG.MEM: "), std::string::npos) << line;
    EXPECT_NE(line.find("(error 91)"), std::string::npos) << line;
    std::ifstream dump(std::filesystem::path(folder_) / "QVDUMP.TXT");
    const std::string dumped((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    EXPECT_NE(dumped.find("QVLOG.MEM: "), std::string::npos) << dumped;
}

// A change whose last write fails, and whose taking back fails too (the disk
// fails every write from then on): the stop window says the change may have
// been written and to run qvtool check, never that nothing was written; the
// form says so too. The next read repairs the file: here the change is in.
TEST_F(WriteStep, AChangeThatMayHaveLandedSaysSo) {
    addProblem(350);
    addProblem(351);
    // How many writes such a change makes, counted on 351.
    int writes = 0;
    st.QVLOG.setWriteFault([&] { return ++writes, 0; });
    st.QVLOG.get(st.QVLOG.pointer());
    data::RecordImage was = st.QVLOG.image();
    st.QVL.Description = "COUNTED";
    ASSERT_EQ(data::updateRecord(st.QVLOG, {data::Operation::Change, st.QVLOG.pointer(), was, st.QVLOG.image()})
                  .outcome,
              data::Outcome::Written);
    const int last = writes;

    st.QVL.Number = 350;
    st.QVLOG.get(data::QVLRecord::NumberKey);
    writes = 0;
    st.QVLOG.setWriteFault([&] { return ++writes >= last ? EIO : 0; });
    press(kEnter, 8);           // 1-8: to the description
    type("smoke");              // 9-13
    press(kCtrlEnter);          // 14: the last write fails, and taking back
    press(kEnter);              // 15: in the stop window: go on
    press(kCtrlEsc);            // 16: leaves the form
    std::string stopShown, formShown;
    before[15] = [&] { stopShown = screenText(); };
    before[16] = [&] { formShown = screenText(); };
    st.Action = kActionChange;
    RPT_QVLOGFRM(st);
    st.QVLOG.setWriteFault(nullptr);
    EXPECT_EQ(backend.keys.keysLeft(), 0u);
    EXPECT_NE(stopShown.find("Program Stop"), std::string::npos) << stopShown;
    EXPECT_NE(stopShown.find("Input/output error"), std::string::npos) << stopShown;
    EXPECT_NE(stopShown.find("MAY HAVE BEEN WRITTEN: RUN QVTOOL CHECK"), std::string::npos) << stopShown;
    EXPECT_NE(formShown.find("MAY HAVE BEEN WRITTEN"), std::string::npos) << formShown;
    st.QVL.Number = 350;
    st.QVLOG.get(data::QVLRecord::NumberKey);
    ASSERT_EQ(st.QVLOG.errorCode(), 0) << st.QVLOG.error();
    EXPECT_EQ(st.QVL.Description.trimmed(), "SMOKE");
    EXPECT_TRUE(data::checkFolder(folder_).empty());
}

}  // namespace
}  // namespace qv::testing
