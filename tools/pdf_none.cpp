// A build without the drawing library: no PDF.
#include "tools/pdf_pages.h"

namespace qv::tool {

bool pdfSupported() { return false; }
std::unique_ptr<Printer> makePdfPrinter(const std::string&) { return nullptr; }

}  // namespace qv::tool
