#include "data/file_names.h"

namespace qv::data {

std::string fileName(const FileDecl& d, FilePart part, std::size_t key) {
    std::string name(d.name);
    switch (part) {
        case FilePart::Data: return name + ".DAT";
        case FilePart::Memo: return name + ".MEM";
        case FilePart::SortWork: return name + ".KTP";
        case FilePart::Duplicates: return name + ".BLD";
        case FilePart::Key: break;
    }
    // The key's number in two base-36 digits after the K: K01 to K09, K0A...
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::size_t n = key + 1;
    return name + ".K" + kDigits[(n / 36) % 36] + kDigits[n % 36];
}

std::string pathIn(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace qv::data
