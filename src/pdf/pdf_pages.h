// Printed pages drawn into a PDF file: the printer target of `qvtool print
// --pdf` and of the web station's printouts as PDF. The bytes are laid out on paper as a line printer would (paper.h)
// and each sheet becomes a PDF page of 80 columns in a monospaced font, the
// code-page-437 characters (line drawing and accented letters) drawn as
// their Unicode counterparts.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <string>

#include "reports/printer.h"

namespace qv {

// Whether this build can draw PDF files.
bool pdfSupported();
// A printer that writes the PDF file at `path` when it is closed (the pages
// are drawn as they are ejected). Null when PDF is not supported.
std::unique_ptr<Printer> makePdfPrinter(const std::string& path);
// A printer that hands the PDF's bytes to `out` as they are made: each page
// goes out as it is ejected (the fonts follow at the close), so that a long
// printout begins to arrive at once. `out` returns false when the bytes can
// go nowhere (the reader has gone): the printout then fails. Null when PDF
// is not supported.
using PdfSink = std::function<bool(std::string_view)>;
std::unique_ptr<Printer> makePdfStreamPrinter(PdfSink out);

}  // namespace qv
