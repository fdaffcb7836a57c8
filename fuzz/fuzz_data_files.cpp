// Opens and reads a data folder one of whose files is the fuzz input: the
// data file (header, descriptors, slots), the memo file (header, chains) or
// a key file (header, nodes). The input's first byte picks the data file of
// the folder, the second which of its files the rest replaces; the others
// are those of a small filled folder. Opening, reading every record by
// number and in every key order both ways, rebuilding when the key files
// must be rebuilt, and the check must end without a crash or a hang,
// whatever they report.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/clock.h"
#include "data/checker.h"
#include "data/records.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/seeds.h"
#include "tools/open_file.h"

namespace {

using namespace qv;

// Reads at most this many records in each pass: the fuzzed header may claim
// billions.
constexpr int kMaxReads = 300;

void readEverything(data::RecordFile& f) {
    data::RecordNumber slots = f.slotCount();
    for (data::RecordNumber n = 1; n <= slots && n <= kMaxReads; ++n) f.get(n);
    for (std::size_t k = 1; k <= f.decl().keys.size(); ++k) {
        data::Key key{int(k)};
        f.set(key);
        f.next();
        for (int i = 0; i < kMaxReads && f.errorCode() == 0; ++i) f.next();
        f.set(key);
        f.previous();
        for (int i = 0; i < kMaxReads && f.errorCode() == 0; ++i) f.previous();
    }
}

struct Choice {
    const data::FileDecl* decl;
    const std::string* name;
};

Choice choose(std::uint8_t declByte, std::uint8_t fileByte) {
    auto files = data::systemFiles();
    const data::FileDecl* decl = files[declByte % files.size()];
    const auto& set = fuzz::sampleFiles(*decl);
    auto it = set.begin();
    std::advance(it, fileByte % set.size());
    return {decl, &it->first};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::writeSeedsIfAsked([](const std::string& dir) {
        auto files = data::systemFiles();
        for (std::size_t d = 0; d < files.size(); ++d) {
            const auto& set = fuzz::sampleFiles(*files[d]);
            std::size_t f = 0;
            for (const auto& [name, bytes] : set) {
                std::vector<std::uint8_t> seed{std::uint8_t(d), std::uint8_t(f++)};
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                fuzz::writeFile(dir + "/" + name, seed.data(), seed.size());
            }
        }
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Choice c = choose(data[0], data[1]);
    const std::string& folder = fuzz::scratchFolder();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(e.path(), ec);
    fuzz::writeFiles(folder, fuzz::sampleFiles(*c.decl));
    fuzz::writeFile(folder + "/" + *c.name, data + 2, size - 2);

    FixedClock clock(dayNumber({2024, 5, 6}), timeNumber({9, 0, 0, 0}));
    {
        tool::OpenedFile o = tool::makeFile(*c.decl, folder, clock);
        o.file->share();
        if (o.file->errorCode() == data::kKeyFileMustBeRebuilt) {
            o.file->build();
            if (o.file->errorCode() == 0) o.file->share();
        }
        if (o.file->errorCode() == 0 || o.file->errorCode() == data::kFileOpenedReadOnly)
            readEverything(*o.file);
        o.file->close();
    }
    data::checkFile(*c.decl, folder);
    return 0;
}
