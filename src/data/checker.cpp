#include "data/checker.h"
namespace qv::data {
std::vector<Fault> checkFile(const FileDecl&, const std::string&) { return {}; }
std::vector<Fault> checkFolder(const std::string&) { return {}; }
}  // namespace qv::data
