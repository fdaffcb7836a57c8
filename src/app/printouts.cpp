// What the operator hears of a printout that did not reach the printer.
#include "app/printouts.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv {

void reportPrinterFailure(Station& st, const reports::RunResult& result) {
    if (result.end == reports::RunEnd::PrinterFailed) stopWindow(st, "PRINTER: " + result.error);
}

}  // namespace qv
