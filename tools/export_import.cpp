// qvtool export DIR FILE [--out PATH] and qvtool import DIR FILE CSV.
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include "base/clock.h"
#include "data/history.h"
#include "problems/service.h"
#include "problems/tables.h"
#include "tools/command.h"
#include "tools/csv.h"
#include "tools/open_file.h"
#include "tools/record_csv.h"

namespace qv::tool {
namespace {

std::filesystem::perms currentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and at once restored to the old
    // value.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask holds the permission bits to remove, in the same layout as std::filesystem::perms.
    return std::filesystem::perms(mask);
}

// The data file named on the command line, shared; prints why not.
bool openNamed(const Invocation& inv, const data::FileDecl& decl, const Clock& clock,
               OpenedFile& f) {
    f = makeFile(decl, inv.args[0], clock);
    // share() is called before any use, and its outcome is read from errorCode().
    f.file->share();
    if (f.file->errorCode() == 0) return true;
    reportFileError(inv.err, inv.args[0], *f.file);
    return false;
}

// Every active record in record-number order.
int writeRecords(const Invocation& inv, const data::FileDecl& decl, OpenedFile& f,
                 std::ostream& csvOut) {
    // The header row comes first even when the file holds no records, so an empty table exports as
    // one line.
    csvOut << csv::formatRow(csvHeader(decl));
    data::RecordNumber slots = f.file->slotCount();
    if (f.file->errorCode() != 0) {
        reportFileError(inv.err, inv.args[0], *f.file);
        return kFault;
    }
    // Record numbers run from 1 to slotCount. A slot whose get fails with kRecordNotFound is a
    // deleted one and is skipped without a row.
    for (data::RecordNumber n = 1; n <= slots; ++n) {
        f.file->get(n);
        if (f.file->errorCode() == data::kRecordNotFound) continue;  // a deleted slot
        // Any other error stops the export partway; rows already written to stdout stay there,
        // hence the "incomplete" warning.
        if (f.file->errorCode() != 0) {
            reportFileError(inv.err, inv.args[0], *f.file, " record " + std::to_string(n));
            inv.err << "qvtool: the export is incomplete\n";
            return kFault;
        }
        csvOut << csv::formatRow(recordToCsv(decl, f.buffer));
    }
    csvOut.flush();
    // The stream's state covers every earlier write, so one check after flush catches a failure at
    // any row.
    if (!csvOut) {
        inv.err << "qvtool: writing the CSV failed\n";
        return kFault;
    }
    return kSuccess;
}

// "; skipped 2 empty lines: 4, 9" ("" when none), listing the first few.
std::string skippedNote(const std::vector<int>& lines) {
    if (lines.empty()) return "";
    // Example: 25 skipped lines are counted as 25, but only the first 20 are listed, followed by
    // ", ...".
    constexpr std::size_t kListed = 20;
    std::string s = "; skipped " + std::to_string(lines.size()) +
                    (lines.size() == 1 ? " empty line: " : " empty lines: ");
    for (std::size_t i = 0; i < lines.size() && i < kListed; ++i)
        s += (i ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > kListed) s += ", ...";
    return s;
}

// The table of the problem service's rules a data file holds.
problems::Table tableOf(const data::FileDecl& decl) {
    for (problems::Table t : {problems::Table::Dept, problems::Table::Pri, problems::Table::Assign})
        if (&problems::fileOf(t) == &decl) return t;
    return problems::Table::Log;
}

// The rule of a column: its field's, or the memo's.
const problems::FieldRule* columnRule(const data::FileDecl& decl, problems::Table table, int column) {
    for (const problems::FieldRule& r : problems::rulesOf(table)) {
        // The memo column matches the first rule of kind Memo. Any other column matches the rule
        // whose field has the name of the declaration's field at that index.
        if (column == kMemoColumn ? r.kind == problems::Kind::Memo
                                  : r.field == decl.fields[static_cast<std::size_t>(column)].name)
            return &r;
    }
    return nullptr;
}

bool rowFits(const ColumnMap& columns, const std::vector<std::string>& row, std::string& why) {
    if (row.size() == columns.columns.size()) return true;
    // Example: "the row has 3 fields, the header 4".
    why = "the row has " + std::to_string(row.size()) + " fields, the header " + std::to_string(columns.columns.size());
    return false;
}

// A refusal as the CSV names the field: "Description: required".
std::string columnRefusal(problems::Table table, const problems::Refusal& r) {
    for (const problems::FieldRule& rule : problems::rulesOf(table))
        if (rule.name == r.field) return std::string(rule.field) + r.text.substr(r.field.size());
    return r.text;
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
    // Without --out the rows go straight to the command's output stream.
    if (!path) return writeRecords(inv, *decl, f, inv.out);
    // Written beside the target and renamed over it once complete, so a
    // failed export leaves no file that looks whole (and keeps an old one).
    std::string part = *path + ".XXXXXX";
    // mkstemp replaces the six X's with a unique suffix and creates the file, so concurrent
    // exports to one target get separate temporaries.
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
        // mkstemp creates the file readable by the owner only. Applying 0666 less the umask gives
        // the export the mode a plain new file would have.
        std::filesystem::permissions(part, std::filesystem::perms(0666) & ~currentUmask(), ec);
        // rename replaces an existing target in one step, so readers see either the old file or
        // the whole new one.
        std::filesystem::rename(part, *path, ec);
        if (ec) {
            inv.err << "qvtool: cannot write " << *path << ": " << ec.message() << "\n";
            status = kFault;
        }
    }
    // On any failure, including a failed rename, the temporary is removed so that nothing partial
    // is left beside the target.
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
    // The whole CSV is read into memory. The reader keeps a view of `text`, which must outlive it.
    whole << in.rdbuf();
    std::string text = whole.str();

    csv::Reader reader(text);
    csv::Row row;
    std::string why;
    ColumnMap columns;
    csv::Reader::Status s = reader.next(row, why);
    // An empty file has no header row. A bad first row keeps the reader's own reason, and
    // readHeader supplies one when the columns do not fit the file.
    if (s == csv::Reader::Status::kEnd) why = "the file is empty";
    if (s != csv::Reader::Status::kRow || !readHeader(*decl, row.fields, columns, why)) {
        inv.err << csvPath << ":" << row.line << ": bad header row: " << why << "; nothing imported\n";
        return kFault;
    }

    // Every row goes through the problem service, checked by the rules
    // every front end keeps: a row that breaks one is refused with its line
    // and field, and nothing of it is stored.
    SystemClock clock;
    FolderFiles folder;
    if (!openFolderFiles(inv.args[0], clock, inv.err, folder)) return kFault;
    problems::Files files = folder.files(clock);
    const problems::Table table = tableOf(*decl);
    std::vector<const problems::FieldRule*> ruleOfColumn;
    // ruleOfColumn is indexed like the row's fields, so each cell is later keyed by the rule name
    // of its column.
    for (int column : columns.columns) ruleOfColumn.push_back(columnRule(*decl, table, column));
    data::RecordFile& file = folder.of(*decl);
    data::History history(inv.args[0], clock);
    history.setProgram("qvtool import");
    // The history is attached to the target file before any row is loaded.
    history.attach(file);
    int added = 0, refused = 0;
    for (;;) {
        s = reader.next(row, why);
        if (s == csv::Reader::Status::kEnd) break;
        // A malformed row, or one with the wrong number of fields, is refused on its own; the
        // reader has already moved to the next line.
        if (s == csv::Reader::Status::kBad || !rowFits(columns, row.fields, why)) {
            inv.err << csvPath << ":" << row.line << ": row refused: " << why << "\n";
            ++refused;
            continue;
        }
        problems::Entries entries;
        for (std::size_t c = 0; c < row.fields.size(); ++c) entries[std::string(ruleOfColumn[c]->name)] = row.fields[c];
        const problems::Result r = problems::loadRecord(files, table, entries);
        if (r.done == problems::Done::Written) {
            ++added;
            continue;
        }
        ++refused;
        if (r.done == problems::Done::Refused) {
            inv.err << csvPath << ":" << row.line << ": row refused: " << columnRefusal(table, r.refusal) << "\n";
            continue;
        }
        // A duplicate is reported with the service's text and, like a refused row, leaves the
        // import going.
        if (r.done == problems::Done::Duplicate) {
            inv.err << csvPath << ":" << row.line << ": row refused: " << r.text << "\n";
            continue;
        }
        // Any other outcome is reported with the file's error and ends the import; rows after it
        // are neither read nor counted.
        inv.err << csvPath << ":" << row.line << ": row refused: " << r.text << "\n";
        reportFileError(inv.err, inv.args[0], *decl, r.cause, "", &file);
        if (r.done == problems::Done::Unknown)
            inv.err << "qvtool: the row could not be taken back and may have been added\n";
        inv.err << "qvtool: import stopped\n";
        break;
    }
    for (OpenedFile* f : {&folder.log, &folder.dept, &folder.pri, &folder.assign}) f->file->close();
    // The count covers rows added or refused. It leaves out the header, skipped empty lines and
    // any rows left unread after a stop.
    int read = added + refused;
    inv.out << "read " << read << (read == 1 ? " row" : " rows") << ": added " << added
            << (added == 1 ? " record" : " records") << " to " << decl->name;
    if (refused) inv.out << ", refused " << refused << (refused == 1 ? " row" : " rows");
    inv.out << skippedNote(reader.skippedLines()) << "\n";
    // One refused row is enough to make the exit status a fault, even when other rows were added.
    return refused ? kFault : kSuccess;
}

}  // namespace qv::tool
