// Opening any of the four data files by its declaration, with a record
// buffer of the right type, for the commands that work on every file alike.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "data/record_file.h"

namespace qv::tool {

struct OpenedFile {
    std::unique_ptr<data::RecordFile> file;
    void* buffer = nullptr;  // the file's record buffer, of its declared type
};

// A record file (not yet shared) for the declaration, its buffer blank. Its
// unrecoverable failures are printed on `err` and then fail the operation
// instead of ending the program.
OpenedFile makeFile(const data::FileDecl& decl, const std::string& folder, const Clock& clock,
                    std::ostream& err);

// The declaration named on the command line ("QVLOG", "qvlog", "QVLOG.DAT").
const data::FileDecl* fileByName(const std::string& name);

// Every file that `create` makes in a folder: data, key and memo files of
// the four declarations, and the help file.
std::vector<std::string> folderFileNames();

inline constexpr const char* kHelpFileName = "QVLOG.HLP";

}  // namespace qv::tool
