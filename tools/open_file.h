// Opening any of the four data files by its declaration, with a record
// buffer of the right type, for the commands that work on every file alike.
#pragma once

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/record_file.h"
#include "problems/service.h"

namespace qv::tool {

// The record file is of its declaration's DataFile type; the deleter
// destroys it as that type (RecordFile's destructor is not virtual).
using FilePtr = std::unique_ptr<data::RecordFile, void (*)(data::RecordFile*)>;

struct OpenedFile {
    FilePtr file{nullptr, nullptr};
    void* buffer = nullptr;  // the file's record buffer, of its declared type
};

// A record file (not yet shared) for the declaration, its buffer blank.
OpenedFile makeFile(const data::FileDecl& decl, const std::string& folder, const Clock& clock);

// The folder's four files, opened shared as a station opens them, as the
// problem service takes them (every write of qvtool goes through it).
struct FolderFiles {
    OpenedFile log, dept, pri, assign;
    problems::Files files(const Clock& clock);
    // The one of `decl`'s file.
    data::RecordFile& of(const data::FileDecl& decl);
};
// False, with the reason printed, when a file cannot be opened.
bool openFolderFiles(const std::string& folder, const Clock& clock, std::ostream& err, FolderFiles& out);

// Prints why an operation on the file failed ("qvtool: QVLOG.MEM: INVALID
// MEMO FILE"), naming the data or memo file where the code says which, and
// what to run next: a rebuild for key files that must be rebuilt, the check
// for a file that is damaged or not what the program declares. `where` (e.g.
// " record 12") follows the file's name. A failure of the files is printed
// as its whole report ("qvtool: QVLOG.K03: ... (error 91)"), and taken off
// the file's faults when `file` is given (it has been told).
void reportFileError(std::ostream& err, const std::string& folder, const data::FileDecl& decl,
                     const data::Result& result, const std::string& where = "",
                     data::RecordFile* file = nullptr);
// The same for the file's last operation.
void reportFileError(std::ostream& err, const std::string& folder, data::RecordFile& file,
                     const std::string& where = "");

// Prints each failure of the files the files met that was not told yet (a
// read the command did not test, inside a printout); true when there was
// one: the command then fails.
bool tellFaults(std::ostream& err, std::initializer_list<data::RecordFile*> files);

// The declaration named on the command line ("QVLOG", "qvlog", "QVLOG.DAT").
const data::FileDecl* fileByName(const std::string& name);

// Every file that `create` makes in a folder: data, key and memo files of
// the four declarations, and the help file.
std::vector<std::string> folderFileNames();

inline constexpr const char* kHelpFileName = "QVLOG.HLP";

}  // namespace qv::tool
