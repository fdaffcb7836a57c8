// A data file's header and record slots from bytes, in memory: byte 0 picks
// the data file, the rest is its contents; the memo file beside it is that
// of a small filled folder, the key files start empty. The header is
// checked as opening checks it; every slot is read as a read does (record,
// key values, memo); then, as a station does after a change that died
// midway (the header's "changing" mark) or a rebuild, the records are put in
// order and the key files written afresh. Besides no crash: the mend leaves
// counts that agree with the slots and memo chains that read, and every
// key file written holds exactly the entries the records call for, in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "data/data_store.h"
#include "data/file_names.h"
#include "data/key_tree.h"
#include "data/memo_store.h"
#include "data/record_codec.h"
#include "data/records.h"
#include "data/repair.h"
#include "data/unit_cache.h"
#include "fuzz/fuzz_folder.h"
#include "fuzz/memory_file.h"

namespace {

using namespace qv::data;
using qv::fuzz::MemoryFile;

void require(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// Where a rebuild's sort keeps its work file: memory where there is a
// memory filesystem. Removed at exit.
const std::string& workFolder() {
    struct Folder {
        std::string path;
        bool own = false;
        Folder() {
            std::error_code ec;
            char t[] = "/dev/shm/qvfuzzXXXXXX";
            own = std::filesystem::is_directory("/dev/shm", ec) && ::mkdtemp(t);
            path = own ? std::string(t) : qv::fuzz::scratchFolder();
        }
        ~Folder() {
            std::error_code ec;
            if (own) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

struct Slots {
    const FileDecl& decl;
    const OsFile& file;
    DataHeader h;
    std::vector<std::uint8_t> slot(RecordNumber n) const {
        std::vector<std::uint8_t> s(decl.slotLength());
        file.readExact(s.data(), s.size(), h.slotOffset(n), "RECORD");
        return s;
    }
};

// What a read does with each slot: the record, its key values, its memo.
void readSlots(const Slots& s, const OsFile& memoFile) {
    const FileDecl& d = s.decl;
    UnitCache cache{kMemoBlock, 16, kMemoHeader};
    std::uint64_t misses = 0;
    MemoStore memo(memoFile, cache, misses);
    std::vector<std::max_align_t> buffer(d.bufferSize / sizeof(std::max_align_t) + 1);
    std::vector<std::uint8_t> key(kMaxKeyLength), text(d.memoLength);
    for (RecordNumber n = 1; n <= std::min<RecordNumber>(s.h.slots(), 400); ++n) {
        std::vector<std::uint8_t> slot = s.slot(n);
        if (!slotActive(slot[0])) continue;
        const std::uint8_t* rec = slot.data() + kSlotHeader;
        decodeRecord(d, rec, buffer.data());
        for (std::size_t k = 0; k < d.keys.size(); ++k) {
            if (recordHasKeyEntry(d, k, rec)) buildKey(d, k, rec, key.data());
            keyIsBlank(d, k, rec);
        }
        if (d.hasMemo()) {
            try {
                memo.read(get32(slot.data() + 1), text.data(), text.size());
            } catch (const StoreFailure&) {
            }
        }
    }
}

// After a mend: the header's counts and chains agree with the slots, and
// every active record's memo reads.
void requireMended(const Slots& s, const OsFile& memoFile) {
    const FileDecl& d = s.decl;
    UnitCache cache{kMemoBlock, 16, kMemoHeader};
    std::uint64_t misses = 0;
    MemoStore memo(memoFile, cache, misses);
    std::vector<std::uint8_t> text(d.memoLength);
    RecordNumber first = 0, last = 0, deleted = 0;
    std::set<RecordNumber> chain;
    for (RecordNumber n = s.h.firstDeleted(); n != 0 && chain.size() <= s.h.slots();) {
        require(n <= s.h.slots() && chain.insert(n).second, "the mended deleted chain leads astray");
        n = get32(s.slot(n).data() + 1);
    }
    for (RecordNumber n = 1; n <= s.h.slots(); ++n) {
        std::vector<std::uint8_t> slot = s.slot(n);
        if (slotActive(slot[0])) {
            first = first ? first : n;
            last = n;
            if (d.hasMemo()) {
                try {
                    memo.read(get32(slot.data() + 1), text.data(), text.size());
                } catch (const StoreFailure& f) {
                    require(false, "a memo chain of record " + std::to_string(n) + " is damaged after the mend: " +
                                       f.message);
                }
            }
        } else {
            ++deleted;
            require(chain.count(n), "a deleted slot is not in the mended deleted chain");
        }
    }
    require(first == s.h.firstActive() && last == s.h.lastActive() && deleted == s.h.deleted() &&
                chain.size() == deleted,
            "the mended counts disagree with the slots");
}

// A key file written by the rebuild: sound, in order, and holding exactly
// the entries of the active records (one per value where the key forbids
// duplicates).
void requireKeyFile(const Slots& s, std::size_t k, const std::vector<std::uint8_t>& bytes) {
    const FileDecl& d = s.decl;
    const std::size_t K = d.keyLength(k);
    std::set<std::vector<std::uint8_t>> expected;  // key value and record (unique keys: the value)
    std::vector<std::uint8_t> key(K);
    for (RecordNumber n = 1; n <= s.h.slots(); ++n) {
        std::vector<std::uint8_t> slot = s.slot(n);
        const std::uint8_t* rec = slot.data() + kSlotHeader;
        if (!slotActive(slot[0]) || !recordHasKeyEntry(d, k, rec)) continue;
        buildKey(d, k, rec, key.data());
        std::vector<std::uint8_t> e(key);
        if (d.keys[k].duplicates()) e.insert(e.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        expected.insert(e);
    }
    qv::fuzz::MemoryNodes nodes(bytes.data(), bytes.size());
    KeyTree tree(nodes, std::uint16_t(K));
    std::string name = fileName(d, FilePart::Key, k);
    try {
        tree.load();
        require(tree.header().entries == expected.size(), name + ": the rebuilt key file counts " +
                                                                std::to_string(tree.header().entries) + " entries, the records call for " +
                                                                std::to_string(expected.size()));
        TreeCursor c;
        std::size_t walked = 0;
        std::vector<std::uint8_t> prev;
        std::uint32_t prevRec = 0;
        for (bool more = tree.first(c); more; more = tree.step(c, +1)) {
            std::uint32_t rec = 0;
            tree.entry(c, key.data(), rec);
            require(++walked <= expected.size(), name + ": the rebuilt key file holds more entries than it counts");
            require(rec >= 1 && rec <= s.h.slots(), name + ": an entry names no slot");
            std::vector<std::uint8_t> slot = s.slot(rec);
            std::vector<std::uint8_t> own(K);
            require(slotActive(slot[0]) && recordHasKeyEntry(d, k, slot.data() + kSlotHeader),
                    name + ": an entry names a record without one");
            buildKey(d, k, slot.data() + kSlotHeader, own.data());
            require(own == key, name + ": an entry's value is not its record's");
            if (!prev.empty()) {
                int cmp = std::memcmp(prev.data(), key.data(), K);
                require(cmp < 0 || (cmp == 0 && d.keys[k].duplicates() && prevRec < rec),
                        name + ": the rebuilt entries are out of order");
            }
            prev = key;
            prevRec = rec;
        }
        require(walked == expected.size(), name + ": the walk ends before the last entry");
    } catch (const StoreFailure& f) {
        require(false, name + ": the rebuilt key file is damaged: " + f.message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const FileDecl* d : systemFiles()) qv::fuzz::sampleFiles(*d);  // made once, before the runs
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    auto files = systemFiles();
    const FileDecl& d = *files[data[0] % files.size()];
    MemoryFile dat(fileName(d, FilePart::Data), data + 1, size - 1);

    // Opening: the header and descriptors against the declaration, and a
    // file that holds every slot the header counts.
    std::vector<std::uint8_t> head = readDataHead(dat.file);
    std::string detail;
    if (checkDataHead(d, head, &detail) != 0) return 0;
    Slots s{d, dat.file, {}};
    std::memcpy(s.h.raw, head.data(), kHeaderSize);
    if (dat.file.size() < s.h.dataOffset() + std::uint64_t(s.h.slots()) * d.slotLength()) return 0;

    static const std::vector<std::uint8_t> noBytes;
    const auto& sample = qv::fuzz::sampleFiles(d);
    const std::string memoName = fileName(d, FilePart::Memo);
    auto sampleMemo = sample.find(memoName);
    MemoryFile memo(memoName, sampleMemo == sample.end() ? noBytes : sampleMemo->second);
    std::vector<std::unique_ptr<MemoryFile>> keys;
    std::vector<const OsFile*> keyFiles;
    for (std::size_t k = 0; k < d.keys.size(); ++k) {
        keys.push_back(std::make_unique<MemoryFile>(fileName(d, FilePart::Key, k), noBytes));
        keyFiles.push_back(&keys.back()->file);
    }
    readSlots(s, memo.file);

    // The mend and the rebuild may meet damage they report (a slot that
    // cannot be read); what they write without a report must be sound.
    const RebuildFiles rebuild{d, workFolder(), dat.file, memo.file, keyFiles};
    try {
        if (s.h.changing()) {
            mendRecords(rebuild, s.h);
            requireMended(s, memo.file);
        }
        rebuildKeyFiles(rebuild, s.h);
    } catch (const StoreFailure&) {
        return 0;
    }
    for (std::size_t k = 0; k < d.keys.size(); ++k) requireKeyFile(s, k, keys[k]->bytes());
    return 0;
}
