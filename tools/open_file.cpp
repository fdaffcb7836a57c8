/*
 * Creates the four record files by their declarations and opens them shared as a set. Each file is
 * built as its concrete DataFile type, and a function-pointer deleter destroys it as that type. It
 * also prints file failures with a hint of what to run next, and lists the names a folder holds.
 * makeFile finds its factory in a fixed table by declaration address. openFolderFiles uses it for
 * log, dept, pri and assign in that order. FolderFiles::files then casts them back to the concrete
 * types the problem service expects. reportFileError and tellFaults share the files' pending
 * faults: a fault printed by one is taken off the file so the other does not print it again.
 */
#include "tools/open_file.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "data/checker.h"
#include "data/errors.h"
#include "data/file_names.h"
#include "data/records.h"

namespace qv::tool {
namespace {

template <class Record>
OpenedFile make(const std::string& folder, const Clock& clock) {
    // The file is allocated before the owner exists. The buffer is the address of the derived
    // object's `rec`, so it keeps the record type the pointer to the base loses.
    auto* file = new data::DataFile<Record>(folder, clock);
    void* buffer = &file->rec;
    // The deleter casts back to DataFile<Record> before deleting, because destroying through the
    // base pointer would skip the derived part.
    FilePtr owner(file, [](data::RecordFile* f) { delete static_cast<data::DataFile<Record>*>(f); });
    return {std::move(owner), buffer};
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

OpenedFile makeFile(const data::FileDecl& decl, const std::string& folder, const Clock& clock) {
    for (const Maker& m : kMakers) {
        // Declarations are matched by address, not by contents, so only the objects the decl()
        // accessors return are found. A declaration outside the table gets an OpenedFile with no
        // file and no buffer.
        if (&m.decl() != &decl) continue;
        OpenedFile f = m.make(folder, clock);
        // Every new file starts with its record buffer blank.
        f.file->clear(data::Fill::Blank);
        return f;
    }
    return {};
}

problems::Files FolderFiles::files(const Clock& clock) {
    // The static_casts are correct only for files made by makeFile for their own declarations, as
    // openFolderFiles does. Calling this before a successful open dereferences empty pointers.
    return {static_cast<data::QvLogFile&>(*log.file), static_cast<data::QvDeptFile&>(*dept.file),
            static_cast<data::QvPriFile&>(*pri.file), static_cast<data::QvAssignFile&>(*assign.file), clock};
}

data::RecordFile& FolderFiles::of(const data::FileDecl& decl) {
    // Any declaration other than the dept, pri or assign one, including an unknown one, gives the
    // log file.
    for (OpenedFile* f : {&dept, &pri, &assign})
        if (&f->file->decl() == &decl) return *f->file;
    return *log.file;
}

bool openFolderFiles(const std::string& folder, const Clock& clock, std::ostream& err, FolderFiles& out) {
    const std::pair<OpenedFile*, const data::FileDecl*> files[] = {{&out.log, &data::QVLRecord::decl()},
                                                                   {&out.dept, &data::QVDRecord::decl()},
                                                                   {&out.pri, &data::QVPRecord::decl()},
                                                                   {&out.assign, &data::QVARecord::decl()}};
    for (auto [f, decl] : files) {
        *f = makeFile(*decl, folder, clock);
        if (!f->file->share().ok()) {
            reportFileError(err, folder, *f->file);
            return false;
        }
    }
    return true;
}

void reportFileError(std::ostream& err, const std::string& folder, const data::FileDecl& decl,
                     const data::Result& result, const std::string& where, data::RecordFile* file) {
    const int code = result.code;
    std::string name(decl.name);
    // For these two codes the message names the data or memo file itself, such as "QVLOG.MEM",
    // rather than the bare declaration name.
    if (code == data::kInvalidDataFile) name = data::fileName(decl, data::FilePart::Data);
    if (code == data::kInvalidMemoFile) name = data::fileName(decl, data::FilePart::Memo);
    if (result.fault()) {
        // A failure of the files names its file itself.
        err << "qvtool: " << data::formatReport(result) << "\n";
        // The file's fault is taken only when it is the one just printed, matched by its text, so
        // tellFaults does not print it a second time. A different pending fault stays on the file.
        if (file && file->fault() && file->fault()->text == result.text) file->takeFault();
    } else {
        err << "qvtool: " << name << where << ": " << result.text << "\n";
    }
    switch (code) {
    case data::kKeyFileMustBeRebuilt:
        err << "qvtool: run \"qvtool rebuild " << folder << " " << decl.name << "\" first\n";
        break;
    case data::kDataFileMismatch:
    case data::kInvalidDataFile:
    case data::kInvalidKeyFile:
    case data::kInvalidKeyDeclaration:
    case data::kInvalidRecordDeclaration:
    case data::kInvalidMemoFile:
    case data::kDamagedFile:
        err << "qvtool: the files of " << decl.name << " are damaged; run \"qvtool check " << folder
            << "\" to see where\n";
        break;
    default:
        break;
    }
}

void reportFileError(std::ostream& err, const std::string& folder, data::RecordFile& file, const std::string& where) {
    const data::Result result = file.result();
    reportFileError(err, folder, file.decl(), result, where, &file);
}

bool tellFaults(std::ostream& err, std::initializer_list<data::RecordFile*> files) {
    bool any = false;
    for (data::RecordFile* f : files) {
        // takeFault removes the fault it returns, so each fault is printed by only one call.
        if (std::optional<data::Result> fault = f->takeFault()) {
            err << "qvtool: " << data::formatReport(*fault) << "\n";
            any = true;
        }
    }
    return any;
}

const data::FileDecl* fileByName(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The length test keeps a bare ".DAT" as it is, so only a real name loses the suffix:
    // "qvlog.dat" becomes "QVLOG".
    if (upper.size() > 4 && upper.ends_with(".DAT")) upper.resize(upper.size() - 4);
    return data::findFile(upper);
}

std::vector<std::string> folderFileNames() {
    std::vector<std::string> names;
    for (const data::FileDecl* d : data::systemFiles()) {
        names.push_back(data::fileName(*d, data::FilePart::Data));
        // Within each declaration the names come in the order data, each key file in key order,
        // then the memo file when there is one. The help file comes last.
        for (std::size_t k = 0; k < d->keys.size(); ++k) names.push_back(data::fileName(*d, data::FilePart::Key, k));
        if (d->hasMemo()) names.push_back(data::fileName(*d, data::FilePart::Memo));
    }
    names.push_back(kHelpFileName);
    return names;
}

}  // namespace qv::tool
