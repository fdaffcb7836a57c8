#include "tools/open_file.h"

#include <algorithm>
#include <cctype>

#include "data/checker.h"
#include "data/errors.h"
#include "data/records.h"

namespace qv::tool {
namespace {

template <class Record>
OpenedFile make(const std::string& folder, const Clock& clock) {
    auto file = std::make_unique<data::DataFile<Record>>(folder, clock);
    void* buffer = &file->rec;
    return {std::move(file), buffer};
}

struct Maker {
    const data::FileDecl& (*decl)();
    OpenedFile (*make)(const std::string&, const Clock&);
};

const Maker kMakers[] = {
    {&data::QVLRecord::decl, &make<data::QVLRecord>},
    {&data::QVDRecord::decl, &make<data::QVDRecord>},
    {&data::QVPRecord::decl, &make<data::QVPRecord>},
    {&data::QVARecord::decl, &make<data::QVARecord>},
};

}  // namespace

OpenedFile makeFile(const data::FileDecl& decl, const std::string& folder, const Clock& clock,
                    std::ostream& err) {
    for (const Maker& m : kMakers) {
        if (&m.decl() != &decl) continue;
        OpenedFile f = m.make(folder, clock);
        f.file->setFatalHandler(
            [&err](const data::FatalReport& r) { err << "qvtool: " << data::formatReport(r) << "\n"; });
        f.file->clear(data::Fill::Blank);
        return f;
    }
    return {};
}

const data::FileDecl* fileByName(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.size() > 4 && upper.ends_with(".DAT")) upper.resize(upper.size() - 4);
    return data::findFile(upper);
}

std::vector<std::string> folderFileNames() {
    std::vector<std::string> names;
    for (const data::FileDecl* d : data::systemFiles()) {
        std::string base(d->name);
        names.push_back(base + ".DAT");
        for (std::size_t k = 1; k <= d->keys.size(); ++k) {
            const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
            names.push_back(base + ".K" + digits[k / 36] + digits[k % 36]);
        }
        if (d->hasMemo()) names.push_back(base + ".MEM");
    }
    names.push_back(kHelpFileName);
    return names;
}

}  // namespace qv::tool
