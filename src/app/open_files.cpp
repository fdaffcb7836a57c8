// Start-up: the main procedure and the opening of the four data files, and
// the watches every station sets on its files (failures met while working,
// waits for another station's hold).
//
// This is sequential code rather than a declaration over an engine: nothing
// here is a screen cycle or a record run. The files open one after another
// in a fixed order, a file whose key files must be rebuilt is rebuilt and
// opened again, and a file that still cannot be opened brings the stop
// window back until the operator ends the program; only then does the main
// menu take over.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/procedures.h"
#include "app/station.h"

namespace qv {
namespace {

constexpr Attr kLightGreyOnBlack = attr(kLightGrey, kBlack);
constexpr Attr kBlackOnLightGrey = attr(kBlack, kLightGrey);
constexpr std::chrono::seconds kHoldLimit{60};

// Shows a message centred on row 25 and puts it on the screen at once: the
// operator sees it while the file is being opened or rebuilt.
void showOnLastRow(Station& st, std::string_view text) {
    st.screen.showText(25, 1, centred(text, 80));
    st.screen.present();
}

// Rebuilds the key files of a file whose opening asked for it, then opens it
// again; the file's error is that of the rebuild or of the second opening.
void rebuildAndShare(Station& st, data::RecordFile& f) {
    Screen& scr = st.screen;
    scr.setColour(kBlackOnLightGrey);
    showOnLastRow(st, std::string("REBUILDING KEY FILES FOR ").append(f.decl().name));
    f.close();
    f.build();
    if (f.error().empty()) {
        f.close();
        f.share();
    }
    scr.setColour(kLightGreyOnBlack);
    scr.blankArea({25, 1, 1, 80});
}

// While a read waits for a record another station holds, the break key
// (Ctrl-C) offers to end the program; any other key stays queued. Returns
// whether to go on waiting. It runs inside the record-file services, so
// nothing is thrown from here: the operator's choice to end goes back as the
// read's result, and the caller ends the program (endIfEndedWhileWaiting).
bool offerToQuitWhileWaiting(Station& st) noexcept {
    try {
        std::optional<Key> k = st.screen.peekKey();
        if (!k || *k != ctrl('C')) return true;
        st.screen.waitKey();
        stopWindow(st, "RECORD HELD BY ANOTHER STATION");
        return true;
    } catch (...) {
        // Ended from the stop window, or the terminal is gone: either way
        // the program ends.
        return false;
    }
}

// The stop window for a failure of the files (damage, a disk fault) met
// while working, naming the file. Enter goes on: the operation failed, and a
// damaged key is rebuilt at the next start. Esc ends the program, leaving the
// whole report (code and system error) as its last line.
void showFault(Station& st, const data::Result& fault) {
    try {
        stopWindow(st, fault.text);
    } catch (const ProgramEnd&) {
        if (st.stopped) {
            st.stopped->message = data::formatReport(fault);
            st.stopped->status = 3;
        }
        throw;
    }
}

// The failure of the files a failed operation returned, when a file still
// keeps it: taken, as it is told now.
std::optional<data::Result> takeFault(Station& st, int code, std::string_view text) {
    for (data::RecordFile* f : st.files())
        if (f->fault() && f->fault()->code == code && f->fault()->text == text) return f->takeFault();
    return std::nullopt;
}

}  // namespace

void tellFaults(Station& st) {
    std::vector<data::Result> faults;
    for (data::RecordFile* f : st.files())
        if (std::optional<data::Result> fault = f->takeFault()) faults.push_back(std::move(*fault));
    for (const data::Result& fault : faults) showFault(st, fault);
}

void watchFailures(Station& st) {
    st.screen.setWaitCheck([&st] {
        if (st.stopped) throw ProgramEnd{};
        tellFaults(st);
    });
}

void watchHoldWaits(Station& st) {
    for (data::RecordFile* f : st.files()) f->setHoldWaitHook([&st] { return offerToQuitWhileWaiting(st); });
}

void endIfEndedWhileWaiting(int errorCode) {
    if (errorCode == data::kEndedWhileWaiting) throw ProgramEnd{};
}

void endIfEndedWhileWaiting(const data::RecordFile& file) { endIfEndedWhileWaiting(file.errorCode()); }

void stopOnFailure(Station& st, int errorCode, std::string_view errorText) {
    endIfEndedWhileWaiting(errorCode);
    if (std::optional<data::Result> fault = takeFault(st, errorCode, errorText)) return showFault(st, *fault);
    stopWindow(st, errorText);
}

void stopUncertain(Station& st, int errorCode, std::string_view errorText, std::string_view detail) {
    takeFault(st, errorCode, errorText);
    stopWindow(st, errorText, detail);
}

void G_OPENFILES(Station& st) {
    Screen& scr = st.screen;
    for (data::RecordFile* file : st.files()) {
        data::RecordFile& f = *file;
        const std::string_view label = f.decl().name;
        showOnLastRow(st, std::string("SHARING FILE: ").append(label));
        f.share();
        if (f.errorCode() == data::kKeyFileMustBeRebuilt) rebuildAndShare(st, f);
        // Damage met while opening or rebuilding (a data file shorter than
        // its header says, a memo chain past the end of the memo file) is an
        // opening error like any other: its stop window is the one below.
        // The dump file keeps the report all the same.
        f.takeFault();
        if (f.error().empty()) continue;
        // The program cannot go on with a file it cannot open, nor with one
        // whose key files could not be rebuilt: the stop window comes back
        // until the operator ends the program.
        const std::string message = std::string(label) + ": " + f.error();
        try {
            for (;;) stopWindow(st, message);
        } catch (const ProgramEnd&) {
            if (st.stopped) {
                st.stopped->opening = true;
                st.stopped->missingFile = f.errorCode() == data::kFileNotFound;
            }
            throw;
        }
    }
    scr.blankArea({1, 1, 25, 80});
}

void QVLOG(Station& st) {
    Screen& scr = st.screen;
    st.stopped.reset();
    try {
        scr.setColour(kLightGreyOnBlack);
        scr.blankArea({1, 1, 25, 80});
        scr.setHelpFile(st.folder + "/QVLOG.HLP");
        for (data::RecordFile* f : st.files()) f->setHoldLimit(kHoldLimit);
        watchHoldWaits(st);
        watchFailures(st);
        G_OPENFILES(st);
        scr.resetColour();
        MAIN_MENU(st);
    } catch (const ProgramEnd&) {
        // Ended from a stop window; the screens opened on the way are closed.
    }
    for (data::RecordFile* f : st.files()) f->close();
}

}  // namespace qv
