// qvtool export DIR FILE [--out PATH] and qvtool import DIR FILE CSV.
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include "base/clock.h"
#include "data/history.h"
#include "tools/command.h"
#include "tools/csv.h"
#include "tools/open_file.h"
#include "tools/record_csv.h"

namespace qv::tool {
namespace {

std::filesystem::perms currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return std::filesystem::perms(mask);
}

// The data file named on the command line, shared; prints why not.
bool openNamed(const Invocation& inv, const data::FileDecl& decl, const Clock& clock,
               OpenedFile& f) {
    f = makeFile(decl, inv.args[0], clock);
    f.file->share();
    if (f.file->errorCode() == 0) return true;
    reportFileError(inv.err, inv.args[0], *f.file);
    return false;
}

// Every active record in record-number order.
int writeRecords(const Invocation& inv, const data::FileDecl& decl, OpenedFile& f,
                 std::ostream& csvOut) {
    csvOut << csv::formatRow(csvHeader(decl));
    data::RecordNumber slots = f.file->slotCount();
    if (f.file->errorCode() != 0) {
        reportFileError(inv.err, inv.args[0], *f.file);
        return kFault;
    }
    for (data::RecordNumber n = 1; n <= slots; ++n) {
        f.file->get(n);
        if (f.file->errorCode() == data::kRecordNotFound) continue;  // a deleted slot
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, inv.args[0], *f.file, " record " + std::to_string(n));
            inv.err << "qvtool: the export is incomplete\n";
            return kFault;
        }
        csvOut << csv::formatRow(recordToCsv(decl, f.buffer));
    }
    csvOut.flush();
    if (!csvOut) {
        inv.err << "qvtool: writing the CSV failed\n";
        return kFault;
    }
    return kSuccess;
}

// "; skipped 2 empty lines: 4, 9" ("" when none), listing the first few.
std::string skippedNote(const std::vector<int>& lines) {
    if (lines.empty()) return "";
    constexpr std::size_t kListed = 20;
    std::string s = "; skipped " + std::to_string(lines.size()) +
                    (lines.size() == 1 ? " empty line: " : " empty lines: ");
    for (std::size_t i = 0; i < lines.size() && i < kListed; ++i)
        s += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > kListed) s += ", ...";
    return s;
}

}  // namespace

int runExport(const Invocation& inv) {
    const data::FileDecl* decl = fileByName(inv.args[1]);
    if (!decl) return usageError(inv, "no data file is called " + inv.args[1]);
    if (!requireFolder(inv, inv.args[0])) return kUsage;
    SystemClock clock;
    OpenedFile f;
    if (!openNamed(inv, *decl, clock, f)) return kFault;
    const std::string* path = inv.option("--out");
    if (!path) return writeRecords(inv, *decl, f, inv.out);
    // Written beside the target and renamed over it once complete, so a
    // failed export leaves no file that looks whole (and keeps an old one).
    std::string part = *path + ".XXXXXX";
    int fd = ::mkstemp(part.data());
    if (fd < 0) {
        inv.err << "qvtool: cannot write " << *path << "\n";
        return kFault;
    }
    ::close(fd);
    int status = kFault;
    if (std::ofstream file(part, std::ios::binary | std::ios::trunc); file)
        status = writeRecords(inv, *decl, f, file);
    else
        inv.err << "qvtool: cannot write " << *path << "\n";
    std::error_code ec;
    if (status == kSuccess) {
        std::filesystem::permissions(part, std::filesystem::perms(0666) & ~currentUmask(), ec);
        std::filesystem::rename(part, *path, ec);
        if (ec) {
            inv.err << "qvtool: cannot write " << *path << ": " << ec.message() << "\n";
            status = kFault;
        }
    }
    if (status != kSuccess) std::filesystem::remove(part, ec);
    return status;
}

int runImport(const Invocation& inv) {
    const data::FileDecl* decl = fileByName(inv.args[1]);
    if (!decl) return usageError(inv, "no data file is called " + inv.args[1]);
    if (!requireFolder(inv, inv.args[0])) return kUsage;
    const std::string& csvPath = inv.args[2];
    std::ifstream in(csvPath, std::ios::binary);
    if (!in) {
        inv.err << "qvtool: cannot read " << csvPath << "\n";
        return kUsage;
    }
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();

    csv::Reader reader(text);
    csv::Row row;
    std::string why;
    ColumnMap columns;
    csv::Reader::Status s = reader.next(row, why);
    if (s == csv::Reader::Status::kEnd) why = "the file is empty";
    if (s != csv::Reader::Status::kRow || !readHeader(*decl, row.fields, columns, why)) {
        inv.err << csvPath << ":" << row.line << ": bad header row: " << why << "; nothing imported\n";
        return kFault;
    }

    SystemClock clock;
    OpenedFile f;
    if (!openNamed(inv, *decl, clock, f)) return kFault;
    data::History history(inv.args[0], clock);
    history.setProgram("qvtool import");
    history.attach(*f.file);
    int added = 0, refused = 0;
    for (;;) {
        s = reader.next(row, why);
        if (s == csv::Reader::Status::kEnd) break;
        f.file->clear(data::Fill::Blank);
        if (s == csv::Reader::Status::kBad || !recordFromCsv(*decl, columns, row.fields, f.buffer, why)) {
            inv.err << csvPath << ":" << row.line << ": row refused: " << why << "\n";
            ++refused;
            continue;
        }
        f.file->add();
        if (f.file->errorCode() == 0) {
            ++added;
            continue;
        }
        inv.err << csvPath << ":" << row.line << ": row refused: " << f.file->error() << "\n";
        ++refused;
        if (f.file->errorCode() != data::kDuplicateKey) {
            reportFileError(inv.err, inv.args[0], *f.file);
            inv.err << "qvtool: import stopped\n";
            break;
        }
    }
    f.file->close();
    int read = added + refused;
    inv.out << "read " << read << (read == 1 ? " row" : " rows") << ": added " << added
            << (added == 1 ? " record" : " records") << " to " << decl->name;
    if (refused) inv.out << ", refused " << refused << (refused == 1 ? " row" : " rows");
    inv.out << skippedNote(reader.skippedLines()) << "\n";
    return refused ? kFault : kSuccess;
}

}  // namespace qv::tool
