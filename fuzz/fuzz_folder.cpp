/*
 * Builds the sample files the fuzz targets start from and gives them a scratch folder and a few
 * write and check helpers. On the first call to `sampleFiles`, a demo folder of 80 problems is
 * made in its own temporary folder. Records 2, 5 and 9 of each data file are then removed, and
 * every file belonging to each declaration is read into memory by name. Only those bytes outlive
 * the temporary folder. The scratch folder is one per process, made on first use and removed at
 * exit.
 */
#include "fuzz/fuzz_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "base/clock.h"
#include "data/checker.h"
#include "data/records.h"
#include "tools/command.h"
#include "tools/open_file.h"

namespace qv::fuzz {
namespace {

struct Folder {
    std::string path;
    Folder() {
        char t[] = "/tmp/qvfuzzXXXXXX";
        // The `XXXXXX` tail is replaced by `mkdtemp` in place, so `t` must be a writable array,
        // not a string literal.
        path = ::mkdtemp(t);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::vector<std::uint8_t> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A demo folder of a few records, with some records deleted, so that every
// file has records, deleted slots, memos and key files of several nodes.
const std::map<std::string, FileSet>& demoFiles() {
    // The lambda runs once; its `Folder` is removed when the lambda returns, after every file has
    // been read into `sets`.
    static std::map<std::string, FileSet> byDecl = [] {
        Folder f;
        std::ostringstream out, err;
        std::vector<std::string> words{"demo", f.path + "/d", "--problems", "80"};
        if (tool::runCommandLine(words, out, err) != 0) {
            std::fprintf(stderr, "fuzz: demo failed: %s\n", err.str().c_str());
            std::abort();
        }
        FixedClock clock(dayNumber({2024, 5, 6}), timeNumber({9, 0, 0, 0}));
        std::map<std::string, FileSet> sets;
        for (const data::FileDecl* decl : data::systemFiles()) {
            tool::OpenedFile o = tool::makeFile(*decl, f.path + "/d", clock);
            o.file->share();
            // A number is removed only when its get succeeds, so a file with fewer records skips
            // the missing ones.
            for (data::RecordNumber n : {2, 5, 9}) {
                o.file->get(n);
                if (o.file->errorCode() == 0) o.file->remove();
            }
            o.file->close();
            std::string prefix = std::string(decl->name) + ".";
            for (const auto& e : std::filesystem::directory_iterator(f.path + "/d")) {
                std::string name = e.path().filename().string();
                // `rfind(prefix, 0) == 0` tests that the name starts with the declaration's name
                // and a dot; the help file is left out even if it matches.
                if (name.rfind(prefix, 0) == 0 && name != tool::kHelpFileName) sets[std::string(decl->name)][name] = readWhole(e.path().string());
            }
        }
        return sets;
    }();
    return byDecl;
}

}  // namespace

const std::string& scratchFolder() {
    static Folder folder;
    return folder.path;
}

const FileSet& sampleFiles(const data::FileDecl& decl) {
    // `at` throws for a declaration the demo folder produced no files for.
    return demoFiles().at(std::string(decl.name));
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void writeFiles(const std::string& folder, const FileSet& files) {
    for (const auto& [name, bytes] : files) writeFile(folder + "/" + name, bytes.data(), bytes.size());
}

void requireClean(const data::FileDecl& decl, const std::string& folder, const char* after) {
    auto faults = data::checkFile(decl, folder);
    if (faults.empty()) return;
    std::fprintf(stderr, "fuzz: check finds faults after %s:\n", after);
    // Every fault is printed, not just the first, before the abort.
    for (const auto& f : faults) std::fprintf(stderr, "  %s: %s\n", f.file.c_str(), f.text.c_str());
    std::abort();
}

}  // namespace qv::fuzz
