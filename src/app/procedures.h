// Every named procedure of the system. Procedures take the station they run
// on and nothing else; they reach each other through this header.
#pragma once

#include <string>
#include <string_view>

namespace qv {

namespace data {
class RecordFile;
}
namespace reports {
struct RunResult;
}
struct Station;
using Procedure = void (*)(Station&);

// Start-up, file opening and the command shell.
void QVLOG(Station& st);
void G_OPENFILES(Station& st);
void G_RUNPROC(Station& st, std::string_view commandLine);
void DOS_SHELL(Station& st);

// Menus.
void MAIN_MENU(Station& st);
void QV_SHOMENU(Station& st);
void MAINT_MENU(Station& st);
void RPT_MENU(Station& st);
void RPT_STATM(Station& st);

// Problem forms.
void RPT_QVLOG(Station& st);
void RPT_QVLOGFRM(Station& st);
void RPT_QVLOGINQ(Station& st);

// Problem-log browses.
void SHO_QVNUM(Station& st);
void SHO_STAT(Station& st);
void SHO_PRI(Station& st);
void SHO_DEPT(Station& st);
void SHO_ODATE(Station& st);
void SHO_ASSIGN(Station& st);
void SHO_REQCMP(Station& st);
void QVLOG_TAB(Station& st);

// Code-table browses and look-ups.
void TAB_DEPT(Station& st);
void TAB_PRI(Station& st);
void TAB_ASSIGN(Station& st);
void QVASSGN_TAB(Station& st);

// Code-table forms.
void TAB_DEPTUPD(Station& st);
void UPD_PRI_TAB(Station& st);
void UPD_ASSIGN(Station& st);

// Listings.
void RPT_NUM(Station& st);
void RPT_PRI(Station& st);
void RPT_DEPT(Station& st);
void RPT_OPNDATE(Station& st);
void RPT_ASSIGN(Station& st);
void RPT_REQCMP(Station& st);
void RPT_STATOPN(Station& st);
void RPT_STATCLS(Station& st);

// The assignment memo of the problem whose number is in the problem log's
// record buffer; the buffer, memo and current record are as they were
// afterwards.
void RPT_QVMEMO(Station& st);

// A printout's printer failure, for the operator: the stop window with
// "PRINTER: " and the printer's text.
void reportPrinterFailure(Station& st, const reports::RunResult& result);

// The stop window: shows the message (and a detail line below it, when
// given) and waits. Enter or Ctrl-Enter returns
// (the caller goes on); Esc, Ctrl-Esc or Ctrl-Q end the program (the
// station's `stopped` records the message).
void stopWindow(Station& st, std::string_view message, std::string_view detail = {});

// The one line the program leaves on stderr after it ended from a stop
// window, naming the data folder and, when the files could not be opened,
// the remedy.
struct StopReport;
std::string stopLine(const StopReport& stop, std::string_view folder);

// Before every wait for a key (set up by QVLOG): the program's end once the
// operator chose it in a stop window, and tellFaults.
void watchFailures(Station& st);
// The failures of the files (damage, a disk fault) the station's operations
// met and nobody told yet, taken from the four files and each told in the
// stop window naming the file: Enter goes on, Esc ends the program (the
// station's `stopped` then holds the whole report, status 3).
void tellFaults(Station& st);

// Lets the operator end the program with Ctrl-C while a read waits for a
// record another station holds (set up by QVLOG for the four files). The read
// then fails with error 92; every caller of a read with hold passes the code
// to endIfEndedWhileWaiting, the one place that turns it into the program's
// end.
void watchHoldWaits(Station& st);
void endIfEndedWhileWaiting(int errorCode);
void endIfEndedWhileWaiting(const data::RecordFile& file);
// A failed record operation told to the operator: the program's end for an
// ended hold wait, else the stop window with the text (Enter goes on); a
// failure of the files is told as tellFaults tells it, and only here.
void stopOnFailure(Station& st, int errorCode, std::string_view errorText);
// A change that may have been written told to the operator: the stop window
// with the text and the detail below it.
void stopUncertain(Station& st, int errorCode, std::string_view errorText, std::string_view detail);

// Centres a text in a width: ceil((width - length) / 2) leading blanks, then
// blanks to the width.
std::string centred(std::string_view text, int width);

}  // namespace qv
