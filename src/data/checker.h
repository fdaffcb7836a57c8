// The integrity check of a data folder and the creation of empty files.
#pragma once

#include <string>
#include <vector>

#include "data/declarations.h"

namespace qv::data {

struct Fault {
    std::string file;   // "QVLOG.K03"
    std::string text;   // what is wrong
};

// Checks one data file with its key files and memo: the header against the
// declaration, every record slot, the deleted chain, the memo chains and free
// chain, and that each key file holds exactly the entries its records call
// for, in order, in a sound tree. Reads under the header lock, so it may run
// while stations work. Memory grows only with the memo file (one bit a block).
std::vector<Fault> checkFile(const FileDecl& decl, const std::string& folder);
// All four files.
std::vector<Fault> checkFolder(const std::string& folder);

// Creates the data file (header and descriptors, no records), empty key files
// and the memo file of one declaration. Refuses (returns false with a message
// naming the file) when any of them exists already.
bool createFiles(const FileDecl& decl, const std::string& folder, std::string* message);
// All four files; stops at the first refusal.
bool createFolder(const std::string& folder, std::string* message);

}  // namespace qv::data
