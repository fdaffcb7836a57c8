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
// change that died midway; `h` gets the counts found. A slot the header
// counts that holds no record (neither active nor deleted) is no change that
// died: it is missing, and the repair refuses it as damage rather than make
// it a deleted record. With `memoCut`, each active record whose memo chain
// had to be ended early is named there.
void mendRecords(const RebuildFiles& files, DataHeader& h, std::vector<std::uint32_t>* memoCut = nullptr);

// Damage a rebuild of the key files would leave unseen: an active record's
// memo chain that leads past the end of the memo file (its end is missing).
// Reported as a missing part, which a salvage takes on.
void checkMemoChains(const RebuildFiles& files, const DataHeader& h);

// The first step of a salvage: every slot the header counts that is not
// wholly in the file, or holds neither an active nor a deleted record,
// becomes a deleted slot (the file grows back to the header's count). The
// numbers of those slots, in order.
std::vector<std::uint32_t> dropMissingRecords(const RebuildFiles& files, const DataHeader& h);

// Rewrites every key file from the records that `h` counts.
void rebuildKeyFiles(const RebuildFiles& files, const DataHeader& h);

}  // namespace qv::data
