// A build without the drawing library: no PDF.
#include "pdf/pdf_pages.h"

namespace qv {

bool pdfSupported() { return false; }
std::unique_ptr<Printer> makePdfPrinter(const std::string&) { return nullptr; }
std::unique_ptr<Printer> makePdfStreamPrinter(PdfSink) { return nullptr; }

}  // namespace qv
