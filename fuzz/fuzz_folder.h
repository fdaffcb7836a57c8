// What the fuzz targets share: a scratch data folder, and the files of a
// small filled folder to start each input from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "data/declarations.h"

namespace qv::fuzz {

// A temporary folder, removed at exit.
const std::string& scratchFolder();

// The files of one declaration (data, key files, memo) in a folder filled with
// a few records, some deleted, most with memos: name -> bytes.
using FileSet = std::map<std::string, std::vector<std::uint8_t>>;
const FileSet& sampleFiles(const data::FileDecl& decl);

// Writes the files into the folder, replacing what is there.
void writeFiles(const std::string& folder, const FileSet& files);
void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Aborts (a finding) with the message when the folder's check of `decl`
// reports a fault.
void requireClean(const data::FileDecl& decl, const std::string& folder, const char* after);

}  // namespace qv::fuzz
