// Imports the fuzz input as a CSV file into an empty data file (the first
// byte picks which; the problem log beside the demo's code tables), through
// qvtool's import. Whatever rows it adds or
// refuses, the folder's check must find nothing wrong afterwards, and the
// export of what was added must import again to the same records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/checker.h"
#include "data/records.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/seeds.h"
#include "tools/command.h"

namespace {

using namespace qv;

int run(std::vector<std::string> words) {
    std::ostringstream out, err;
    return tool::runCommandLine(words, out, err);
}

// A folder of empty files; for the problem log, with the demo's code
// tables, which a new problem's department, level and assignee come from.
void freshFolder(const std::string& folder, const data::FileDecl& decl) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const bool log = &decl == &data::QVLRecord::decl();
    if (run(log ? std::vector<std::string>{"demo", folder, "--problems", "0"}
                : std::vector<std::string>{"create", folder}) != 0) {
        std::fprintf(stderr, "fuzz: no folder to import into\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked([](const std::string& dir) {
        // The export of each file of a demo folder.
        std::string folder = fuzz::scratchFolder() + "/seeds";
        run({"demo", folder, "--problems", "8"});
        auto files = data::systemFiles();
        for (std::size_t d = 0; d < files.size(); ++d) {
            std::string name(files[d]->name);
            std::string csv = folder + "/" + name + ".csv";
            run({"export", folder, name, "--out", csv});
            std::ifstream in(csv, std::ios::binary);
            std::string text = std::string(1, char(d)) + std::string(std::istreambuf_iterator<char>(in), {});
            fuzz::writeFile(dir + "/" + name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto files = data::systemFiles();
    const data::FileDecl& decl = *files[data[0] % files.size()];
    std::string name(decl.name);
    const std::string& root = fuzz::scratchFolder();
    std::string folder = root + "/in", again = root + "/again";
    freshFolder(folder, decl);
    std::string csv = root + "/input.csv", round = root + "/round.csv", round2 = root + "/round2.csv";
    fuzz::writeFile(csv, data + 1, size - 1);
    run({"import", folder, name, csv});
    fuzz::requireClean(decl, folder, "the import");

    // What was added exports and imports again unchanged.
    if (run({"export", folder, name, "--out", round}) != 0) {
        std::fprintf(stderr, "fuzz: the export of imported records failed\n");
        std::abort();
    }
    freshFolder(again, decl);
    if (run({"import", again, name, round}) != 0) {
        std::fprintf(stderr, "fuzz: exported records did not import again\n");
        std::abort();
    }
    run({"export", again, name, "--out", round2});
    std::ifstream a(round, std::ios::binary), b(round2, std::ios::binary);
    std::string ta(std::istreambuf_iterator<char>(a), {}), tb(std::istreambuf_iterator<char>(b), {});
    if (ta != tb) {
        std::fprintf(stderr, "fuzz: export, import, export changed the records\n");
        std::abort();
    }
    return 0;
}
