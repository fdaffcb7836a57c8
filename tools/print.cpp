// qvtool print DIR REPORT [--number N] [--out PATH] [--pdf FILE]: a listing,
// or the memo of one problem, printed without the screen through the same
// report engine the program uses, so the bytes are those of a run from its
// menu. The target follows the program's rules (QVLOG_PRINTER, else
// QVLOG.PRN in DIR); --out appends to a file instead, --pdf draws the pages.
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "data/errors.h"
#include "data/records.h"
#include "pdf/pdf_pages.h"
#include "printouts/printouts.h"
#include "tools/command.h"
#include "tools/open_file.h"

namespace qv::tool {
namespace {

constexpr std::string_view kMemo = "RPT_QVMEMO";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

bool parseNumber(const std::string& text, std::int32_t& n) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, n);
    return ec == std::errc() && p == end;
}

// Opens a data file shared; prints why not.
template <class File>
bool openShared(const Invocation& inv, File& file) {
    file.share();
    if (file.errorCode() == 0) return true;
    reportFileError(inv.err, inv.args[0], file);
    return false;
}

// The printer the command writes to: --out, a PDF drawn from the bytes, or
// the program's own target.
std::unique_ptr<Printer> targetFor(const Invocation& inv) {
    if (const std::string* pdf = inv.option("--pdf")) return makePdfPrinter(*pdf);
    if (const std::string* out = inv.option("--out")) return std::make_unique<FilePrinter>(*out);
    return printerFor(std::getenv("QVLOG_PRINTER"), inv.args[0]);
}

// A printout that met a failure of the files ended early or printed a blank
// where a value could not be read: the command fails, naming the file.
int finish(const Invocation& inv, const reports::RunResult& result,
           std::initializer_list<data::RecordFile*> files) {
    const bool faults = tellFaults(inv.err, files);
    if (result.end == reports::RunEnd::PrinterFailed) {
        inv.err << "qvtool: PRINTER: " << result.error << "\n";
        return kFault;
    }
    return faults ? kFault : kSuccess;
}

}  // namespace

int runPrint(const Invocation& inv) {
    std::string name = upper(inv.args[1]);
    const Listing* listing = findListing(name);
    bool memo = name == kMemo;
    if (!listing && !memo) return usageError(inv, "no report is called " + inv.args[1]);
    const std::string* numberText = inv.option("--number");
    std::int32_t number = 0;
    if (memo && !numberText) return usageError(inv, "RPT_QVMEMO needs --number N");
    if (!memo && numberText) return usageError(inv, "--number is for RPT_QVMEMO only");
    if (numberText && !parseNumber(*numberText, number))
        return usageError(inv, "--number takes a problem number, not \"" + *numberText + "\"");
    if (inv.option("--out") && inv.option("--pdf")) return usageError(inv, "--out and --pdf exclude each other");
    if (inv.option("--pdf") && !pdfSupported())
        return usageError(inv, "this qvtool was built without PDF support (cairo)");
    if (!requireFolder(inv, inv.args[0])) return kUsage;

    SystemClock clock;
    data::QvLogFile log(inv.args[0], clock);
    if (!openShared(inv, log)) return kFault;
    std::int16_t pageNumber = 0;
    if (listing) {
        std::unique_ptr<Printer> printer = targetFor(inv);
        return finish(inv, printListing(*listing, log, *printer, pageNumber, nullptr), {&log});
    }

    data::QvPriFile priorities(inv.args[0], clock);
    if (!openShared(inv, priorities)) return kFault;
    // A memo for a number that is not in the log would print a memo of
    // nothing; a scheduled print says so instead.
    log.clear(data::Fill::Blank);
    log.rec.Number = number;
    log.get(data::QVLRecord::NumberKey);
    if (log.errorCode() == data::kRecordNotFound) {
        inv.err << "qvtool: no problem " << number << " in the log\n";
        return kFault;
    }
    if (log.errorCode() != 0) {
        reportFileError(inv.err, inv.args[0], log);
        return kFault;
    }
    std::unique_ptr<Printer> printer = targetFor(inv);
    return finish(inv, printAssignmentMemo(log, priorities, clock, *printer, pageNumber, nullptr),
                  {&log, &priorities});
}

}  // namespace qv::tool
