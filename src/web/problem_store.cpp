/*
 * Links a web station's open files to the problem service and the report printers. Lookups and the
 * proposed number pass the station's files to problems:: functions. printout and streamListing
 * look up a listing by its procedure name, or take the memo, and run it on a printer made for the
 * chosen form. printout returns the bytes; streamListing hands PDF pages to a callback. printout's
 * PDF goes through a temporary file in /tmp, which is read back and then removed.
 */
#include "web/problem_store.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/cp437.h"
#include "pdf/pdf_pages.h"
#include "printouts/printouts.h"
#include "web/auth.h"

namespace qv::web {

using data::QVLRecord;

// Builds the Files aggregate from the log, dept, pri, assign and clock files, in that order.
problems::Files filesOf(WebStation& st) { return {st.log, st.dept, st.pri, st.assign, st.clock}; }

bool findProblem(WebStation& st, std::int64_t number) {
    problems::Files files = filesOf(st);
    return problems::findProblem(files, number) == problems::Found::Found;
}

std::int64_t proposedNumber(WebStation& st) {
    problems::Files files = filesOf(st);
    // An empty result splits on the log's error code: 0 means no number is left (0 returned),
    // anything else is a failed read (-1).
    const std::optional<std::int32_t> n = problems::proposedNumber(files);
    // A read that failed proposes nothing.
    if (!n) return st.log.errorCode() == 0 ? 0 : -1;
    return *n;
}

namespace {

// The order here is the order in which listingNames hands the listings out.
constexpr std::array<ListingName, 8> kListings{{
    {"RPT_NUM", "By number"},
    {"RPT_STATOPN", "By status: open"},
    {"RPT_STATCLS", "By status: closed"},
    {"RPT_PRI", "By priority"},
    {"RPT_DEPT", "By department"},
    {"RPT_OPNDATE", "By open date"},
    {"RPT_ASSIGN", "By assignment"},
    {"RPT_REQCMP", "By required completion date"},
}};

}  // namespace

std::span<const ListingName> listingNames() { return kListings; }

bool pdfAvailable() { return pdfSupported(); }

bool printout(WebStation& st, const std::string& report, std::int64_t number, PrintForm form, std::string& bytes,
              std::string& why) {
    const Listing* listing = findListing(report);
    // RPT_QVMEMO is no listing: it prints one problem, which must exist first.
    bool memo = report == "RPT_QVMEMO";
    if (!listing && !memo) {
        why = "no report is called " + report;
        return false;
    }
    // findProblem reads the problem into the log's buffer, which the memo run below is given.
    if (memo && !findProblem(st, number)) {
        why = "no problem " + std::to_string(number);
        return false;
    }
    std::unique_ptr<Printer> printer;
    MemoryPrinter* memory = nullptr;
    std::string path;
    if (form == PrintForm::Pdf) {
        if (!pdfAvailable()) {
            why = "this server was built without PDF output";
            return false;
        }
        // mkstemps replaces the six X's and keeps the 4-character ".pdf" suffix, creating the file
        // exclusively.
        char tmpl[] = "/tmp/qvweb-XXXXXX.pdf";
        int fd = mkstemps(tmpl, 4);
        if (fd < 0) {
            why = "no room for a PDF file in /tmp";
            return false;
        }
        ::close(fd);
        // The descriptor is already closed; the file only reserves the name, and the PDF printer
        // opens it by path.
        path = tmpl;
        printer = makePdfPrinter(path);
    } else {
        auto m = std::make_unique<MemoryPrinter>();
        memory = m.get();
        printer = std::move(m);
    }
    // The page count starts at 0 and the print run advances it.
    std::int16_t pageNumber = 0;
    reports::RunResult r = listing ? printListing(*listing, st.log, *printer, pageNumber, nullptr)
                                   : printAssignmentMemo(st.log, st.pri, st.clock, *printer, pageNumber, nullptr);
    bool ok = r.end == reports::RunEnd::Printed;
    if (!ok) why = "PRINTER: " + r.error;
    // `bytes` is set only on success. On failure the caller's string is left as it was.
    if (ok && memory) bytes = std::move(memory->printed);
    // The temporary PDF is removed whether or not the printing succeeded.
    if (!path.empty()) {
        if (ok) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream all;
            all << in.rdbuf();
            bytes = all.str();
        }
        std::remove(path.c_str());
    }
    return ok;
}

bool isListing(const std::string& report) { return findListing(report) != nullptr; }

bool streamListing(WebStation& st, const std::string& report, const std::function<bool(std::string_view)>& out,
                   std::string& why) {
    const Listing* listing = findListing(report);
    // The stream printer is null when PDF output is not built in. It is checked together with the
    // listing, and a missing listing is the reason given first.
    std::unique_ptr<Printer> printer = makePdfStreamPrinter(out);
    if (!listing || !printer) {
        why = !listing ? "no report is called " + report : "this server was built without PDF output";
        return false;
    }
    std::int16_t pageNumber = 0;
    reports::RunResult r = printListing(*listing, st.log, *printer, pageNumber, nullptr);
    if (r.end != reports::RunEnd::Printed) why = "PRINTER: " + r.error;
    return r.end == reports::RunEnd::Printed;
}

}  // namespace qv::web
