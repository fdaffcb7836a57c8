// Rebuilding a data file's key files from its records, and putting the data
// and memo files in order after a station died in the middle of a change
// (repair.cpp). The record file's engine runs both under the exclusive
// header lock, between a change's first and last writes.
#pragma once

#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/declarations.h"
#include "data/os_file.h"

namespace qv::data {

// The files of one data file, open for writing.
struct RebuildFiles {
    const FileDecl& decl;
    const std::string& folder;         // where the work and duplicate lists go
    const OsFile& data;
    const OsFile& memo;                // not open for a file without memo
    const std::vector<const OsFile*>& keys;
};

// Mends slots, the deleted chain, the counts and the memo chains after a
// change that died midway; `h` gets the counts found.
void mendRecords(const RebuildFiles& files, DataHeader& h);

// Rewrites every key file from the records that `h` counts.
void rebuildKeyFiles(const RebuildFiles& files, const DataHeader& h);

}  // namespace qv::data
