// The printing procedures: the eight listings and the assignment memo, run on
// the station with its screen (the run's windows, Esc to cancel), and what
// the operator hears of a printout that did not reach the printer.
#include "app/procedures.h"
#include "app/station.h"
#include "printouts/printouts.h"

namespace qv {
namespace {

void runListing(Station& st, std::string_view name) {
    reportPrinterFailure(st, printListing(*findListing(name), st.QVLOG, st.printer, st.PageNumber, &st.screen));
}

}  // namespace

void reportPrinterFailure(Station& st, const reports::RunResult& result) {
    if (result.end == reports::RunEnd::PrinterFailed) stopWindow(st, "PRINTER: " + result.error);
}

void RPT_NUM(Station& st) { runListing(st, "RPT_NUM"); }
void RPT_STATOPN(Station& st) { runListing(st, "RPT_STATOPN"); }
void RPT_PRI(Station& st) { runListing(st, "RPT_PRI"); }
void RPT_DEPT(Station& st) { runListing(st, "RPT_DEPT"); }
void RPT_OPNDATE(Station& st) { runListing(st, "RPT_OPNDATE"); }
void RPT_ASSIGN(Station& st) { runListing(st, "RPT_ASSIGN"); }
void RPT_REQCMP(Station& st) { runListing(st, "RPT_REQCMP"); }
void RPT_STATCLS(Station& st) { runListing(st, "RPT_STATCLS"); }

void RPT_QVMEMO(Station& st) {
    reportPrinterFailure(st, printAssignmentMemo(st.QVLOG, st.QVPRI, st.clock, st.printer, st.PageNumber, &st.screen));
}

}  // namespace qv
