// History entries from bytes, in memory: the input is read as the contents
// of a history file (the signature is put in front when the input lacks
// it), every entry found is shown as the history window shows it, and is
// encoded again. Besides no crash: the entries and skipped bytes lie in the
// file in order without overlapping, and an entry encoded again reads back
// the same, alone and after the others.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/history.h"
#include "data/history_view.h"
#include "data/os_file.h"

namespace {

using namespace qv::data;

constexpr std::uint8_t kSignature[8] = {'Q', 'V', 'H', 'I', 'S', 0x1A, 0x01, '\n'};

void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

bool same(const HistoryEntry& a, const HistoryEntry& b) {
    return a.kind == b.kind && a.date == b.date && a.time == b.time && a.who == b.who && a.program == b.program &&
           a.counters == b.counters && a.file == b.file && a.op == b.op && a.record == b.record &&
           a.counterBefore == b.counterBefore && a.counterAfter == b.counterAfter && a.before == b.before &&
           a.after == b.after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) bytes.assign(kSignature, kSignature + 8);
    bytes.insert(bytes.end(), data, data + size);

    HistoryFile h;
    readHistoryBytes(bytes, h);
    require(h.signatureOk && h.size == bytes.size(), "a history with its signature read as without");

    // Entries and skipped runs, in file order, cover the file once.
    std::uint64_t at = 8;
    std::size_t e = 0, s = 0;
    while (e < h.entries.size() || s < h.skipped.size()) {
        bool entryNext = s == h.skipped.size() || (e < h.entries.size() && h.entries[e].offset < h.skipped[s].offset);
        if (entryNext) {
            require(h.entries[e].offset == at, "an entry does not start where the one before ended");
            at += 12 + get32(bytes.data() + at + 4);
            ++e;
        } else {
            require(h.skipped[s].offset == at && h.skipped[s].length > 0, "skipped bytes overlap an entry");
            at += h.skipped[s].length;
            ++s;
        }
    }
    require(at == bytes.size(), "the entries and skipped bytes do not reach the end of the file");

    std::vector<std::uint8_t> again(kSignature, kSignature + 8);
    for (const HistoryEntry& entry : h.entries) {
        HistoryItem item;
        item.kind = entry.kind == HistoryEntry::Start ? HistoryItem::Start : HistoryItem::Change;
        item.entry = &entry;
        describeHistoryItem(item);
        historyProblem(entry);
        historyMoment(entry.date, entry.time);

        std::vector<std::uint8_t> one = encodeHistoryEntry(entry);
        HistoryEntry back;
        require(one.size() >= 12 && decodeHistoryPayload(one.data() + 8, one.size() - 12, back),
                "an entry encoded again does not decode");
        require(same(entry, back), "an entry encoded again decodes otherwise");
        again.insert(again.end(), one.begin(), one.end());
    }
    HistoryFile h2;
    readHistoryBytes(again, h2);
    require(h2.entries.size() == h.entries.size() && h2.skipped.empty(),
            "the entries encoded again do not read back one for one");
    for (std::size_t i = 0; i < h.entries.size(); ++i)
        require(same(h.entries[i], h2.entries[i]), "an entry encoded again reads back otherwise");
    return 0;
}
