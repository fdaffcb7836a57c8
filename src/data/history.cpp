// The history file: entry bytes, appending and reading (format in history.h).
#include "data/history.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/data_store.h"
#include "data/os_file.h"
#include "data/record_codec.h"
#include "data/records.h"

namespace qv::data {
namespace {

// Every history file starts with these bytes. readHistoryBytes reads no entries from a file
// without them, and appendHistory writes them only into an empty file.
constexpr std::uint8_t kSignature[8] = {'Q', 'V', 'H', 'I', 'S', 0x1A, 0x01, '\n'};
// Starts each entry, which is laid out as mark, 32-bit payload length, payload, then a 32-bit CRC
// over the length and payload: 12 + length bytes in all. withdrawHistory zeroes a mark so that the
// reader skips the entry.
constexpr std::uint8_t kMark[4] = {0xA5, 0x48, 0x45, 0x5A};
// A length field above this is taken as damage, so a corrupt length cannot make the reader accept
// a huge span as one entry.
constexpr std::uint32_t kMaxPayload = 1u << 20;

std::string historyPath(const std::string& folder) { return folder + "/" + kHistoryFileName; }

// Builds an entry in little-endian byte order, growing b as it goes.
struct Writer {
    std::vector<std::uint8_t> b;
    void u8(std::uint8_t v) { b.push_back(v); }
    void u16(std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    }
    void str(const std::string& s) {
        // The length goes in one byte, so a longer string is cut to its first 255 bytes.
        std::size_t n = std::min<std::size_t>(s.size(), 255);
        u8(std::uint8_t(n));
        b.insert(b.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    }
    // Writes a 32-bit length and the bytes. A whole image (record plus memo) loses its trailing
    // spaces, but never below the record's length. For example, with record 100 and memo 50, a
    // 150-byte image ending in 30 spaces is stored as 120 bytes.
    void image(const FileDecl* d, const RecordImage& im) {
        std::size_t n = im.size();
        if (d && n == std::size_t(d->recordLength) + d->memoLength)
            while (n > d->recordLength && im[n - 1] == ' ') --n;
        u32(std::uint32_t(n));
        b.insert(b.end(), im.begin(), im.begin() + std::ptrdiff_t(n));
    }
};

// Reads the same layout with bounds checks. After one short read, ok stays false and every later
// read returns 0 or empty, so a caller checks ok once at the end.
struct Reader {
    const std::uint8_t* p;
    std::size_t n, at = 0;
    bool ok = true;
    // at never passes n, so n - at cannot wrap.
    bool need(std::size_t k) {
        if (n - at < k) ok = false;
        return ok;
    }
    std::uint8_t u8() { return need(1) ? p[at++] : 0; }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        at += 2;
        return get16(p + at - 2);
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        at += 4;
        return get32(p + at - 4);
    }
    std::string str() {
        std::size_t k = u8();
        if (!need(k)) return {};
        at += k;
        return std::string(reinterpret_cast<const char*>(p + at - k), k);
    }
    // An empty image stays empty, meaning no image. For a declared file, a non-empty length must
    // lie between recordLength and record plus memo, and the trimmed spaces are padded back. This
    // undoes Writer::image.
    RecordImage image(const FileDecl* d) {
        std::size_t k = u32();
        if (!need(k)) return {};
        RecordImage im(p + at, p + at + k);
        at += k;
        if (d && k > 0) {
            std::size_t whole = std::size_t(d->recordLength) + d->memoLength;
            if (k < d->recordLength || k > whole) ok = false;
            else im.resize(whole, ' ');
        }
        return im;
    }
};

// Holds byte 0 of the history file for as long as it lives.
struct FileLock {
    int fd;
    // Waits for an open-file-description lock on byte 0, retrying only when a signal interrupts
    // the wait. Such locks belong to this descriptor, so they also exclude other opens within the
    // same process.
    explicit FileLock(int f, short type) : fd(f) {
        struct flock l{};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        l.l_len = 1;
        while (::fcntl(fd, F_OFD_SETLKW, &l) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        struct flock l{};
        l.l_type = F_UNLCK;
        l.l_whence = SEEK_SET;
        l.l_len = 1;
        ::fcntl(fd, F_OFD_SETLK, &l);
    }
};

// Loops over partial writes and retries on EINTR. A failed write or a write of zero bytes gives
// false, and the caller falls back to EIO when errno is 0.
bool writeAll(int fd, const std::vector<std::uint8_t>& b) {
    const std::uint8_t* p = b.data();
    std::size_t left = b.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        left -= std::size_t(w);
    }
    return true;
}

}  // namespace

// Reads the 16-bit change counter from the data file's header. Gives -1 when the file cannot be
// opened, the read is short, or the kChanging bit is set.
int changeCounterNow(const std::string& folder, std::string_view name) {
    int fd = ::open((folder + "/" + std::string(name) + ".DAT").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::uint8_t b[2];
    int result = ::pread(fd, b, 2, 69) == 2 && !(get16(b) & kChanging) ? get16(b) : -1;
    ::close(fd);
    return result;
}

const char* historyOpName(HistoryOp op) {
    switch (op) {
        case HistoryOp::Add: return "add";
        case HistoryOp::Change: return "change";
        case HistoryOp::Delete: return "delete";
        case HistoryOp::Reservation: return "reservation";
        case HistoryOp::Completion: return "completion of a reserved record";
        case HistoryOp::Rebuild: return "rebuild";
        case HistoryOp::Load: return "load";
        case HistoryOp::Lost: return "lost";
    }
    return "?";
}

// A table-driven CRC, computed one byte at a time. The 256-entry table is built once, on the first
// call.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The length is written as a placeholder and patched before the CRC is appended. The CRC covers
// the patched length, so these two steps must stay in this order. The length counts only the
// payload, which is the size minus mark and length.
std::vector<std::uint8_t> encodeHistoryEntry(const HistoryEntry& e) {
    Writer w;
    w.b.assign(std::begin(kMark), std::end(kMark));
    w.u32(0);  // the length, set below
    w.u8(e.kind);
    w.u32(std::uint32_t(e.date));
    w.u32(std::uint32_t(e.time));
    w.str(e.who);
    w.str(e.program);
    if (e.kind == HistoryEntry::Start) {
        w.u8(std::uint8_t(e.counters.size()));
        for (const auto& [name, counter] : e.counters) {
            w.str(name);
            // A negative counter, meaning unreadable, is stored as 0xFFFF and decoded back to -1.
            w.u16(counter < 0 ? 0xFFFF : std::uint16_t(counter));
        }
    } else {
        // For a file that is not declared, d is null and the images are stored untrimmed.
        // decodeHistoryPayload rejects such entries.
        const FileDecl* d = findFile(e.file);
        w.str(e.file);
        w.u8(std::uint8_t(e.op));
        w.u32(e.record);
        w.u16(e.counterBefore);
        w.u16(e.counterAfter);
        w.image(d, e.before);
        w.image(d, e.after);
    }
    put32(w.b.data() + 4, std::uint32_t(w.b.size() - 8));
    w.u32(crc32(w.b.data() + 4, w.b.size() - 4));
    return w.b;
}

// Fills e from one payload and gives true only when every field was in bounds and the payload was
// used up exactly (r.at == n), so trailing bytes also reject it.
bool decodeHistoryPayload(const std::uint8_t* p, std::size_t n, HistoryEntry& e) {
    Reader r{p, n};
    std::uint8_t kind = r.u8();
    if (kind != HistoryEntry::Start && kind != HistoryEntry::Change) return false;
    e.kind = HistoryEntry::Kind(kind);
    e.date = DayNumber(r.u32());
    e.time = TimeNumber(r.u32());
    e.who = r.str();
    e.program = r.str();
    if (e.kind == HistoryEntry::Start) {
        int count = r.u8();
        // Stops early once the reader has gone short, so a damaged count cannot loop on empty
        // reads.
        for (int i = 0; i < count && r.ok; ++i) {
            std::string name = r.str();
            std::uint16_t c = r.u16();
            e.counters.emplace_back(name, c == 0xFFFF ? -1 : int(c));
        }
    } else {
        e.file = r.str();
        const FileDecl* d = findFile(e.file);
        std::uint8_t op = r.u8();
        // An undeclared file or an op outside 1 to 8 rejects the entry, so readHistoryBytes skips
        // it as damaged bytes.
        if (!d || op < 1 || op > 8) return false;
        e.op = HistoryOp(op);
        e.record = r.u32();
        e.counterBefore = r.u16();
        e.counterAfter = r.u16();
        e.before = r.image(d);
        e.after = r.image(d);
    }
    return r.ok && r.at == n;
}

// A missing file gives exists false and no entries. The bytes are read under the shared lock, and
// appends hold the exclusive lock, so no append is seen half written. A short read keeps only what
// arrived.
HistoryFile readHistoryFile(const std::string& folder) {
    HistoryFile out;
    int fd = ::open(historyPath(folder).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    out.exists = true;
    std::vector<std::uint8_t> b;
    {
        FileLock lock(fd, F_RDLCK);
        struct stat st{};
        if (::fstat(fd, &st) == 0) b.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (got < b.size()) {
            ssize_t r = ::pread(fd, b.data() + got, b.size() - got, off_t(got));
            if (r <= 0) break;
            got += std::size_t(r);
        }
        b.resize(got);
    }
    ::close(fd);
    readHistoryBytes(b, out);
    return out;
}

// Scans for entries. Where no whole entry starts, it moves on one byte and resumes at the next
// valid mark, recording each run of rejected bytes as {offset, length}. For example, a 20-byte
// damaged entry at 60 followed by a valid one at 80 gives skipped {60, 20}.
void readHistoryBytes(std::span<const std::uint8_t> b, HistoryFile& out) {
    out.size = b.size();
    out.signatureOk = b.size() >= sizeof kSignature && std::memcmp(b.data(), kSignature, sizeof kSignature) == 0;
    if (!out.signatureOk) return;
    std::size_t at = sizeof kSignature, skipFrom = 0;
    bool skipping = false;
    while (at < b.size()) {
        bool whole = false;
        HistoryEntry e;
        // Twelve bytes are the least an entry can take: mark, length and CRC with an empty
        // payload.
        if (b.size() - at >= 12 && std::memcmp(b.data() + at, kMark, 4) == 0) {
            std::uint32_t len = get32(b.data() + at + 4);
            // The length bound is checked first, so that 12 + len stays small and the CRC's
            // position lies inside the buffer before it is read.
            if (len <= kMaxPayload && b.size() - at >= 12 + std::size_t(len) &&
                crc32(b.data() + at + 4, 4 + len) == get32(b.data() + at + 8 + len) &&
                decodeHistoryPayload(b.data() + at + 8, len, e)) {
                whole = true;
                if (skipping) out.skipped.push_back({skipFrom, at - skipFrom});
                skipping = false;
                e.offset = at;
                out.entries.push_back(std::move(e));
                at += 12 + len;
            }
        }
        if (whole) continue;
        if (!skipping) skipping = true, skipFrom = at;
        ++at;
    }
    if (skipping) out.skipped.push_back({skipFrom, b.size() - skipFrom});
}

// Appends one entry under the exclusive lock, with O_APPEND placing it at the end. The first
// append to an empty file writes the signature and a start entry first. Returns 0 or an errno
// value.
int appendHistory(const std::string& folder, const HistoryEntry& e, HistoryPlace* place) {
    int fd = ::open(historyPath(folder).c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int result = 0;
    {
        FileLock lock(fd, F_WRLCK);
        struct stat st{};
        std::vector<std::uint8_t> bytes;
        if (::fstat(fd, &st) == 0 && st.st_size == 0) {
            HistoryEntry start;
            start.kind = HistoryEntry::Start;
            start.date = e.date;
            start.time = e.time;
            start.who = e.who;
            start.program = e.program;
            // Each system file's counter is read from its data file, except for the file being
            // changed: that one takes counterBefore, its value before this change.
            for (const FileDecl* d : systemFiles())
                start.counters.emplace_back(std::string(d->name), d->name == e.file ? int(e.counterBefore)
                                                                                    : changeCounterNow(folder, d->name));
            bytes.assign(std::begin(kSignature), std::end(kSignature));
            auto s = encodeHistoryEntry(start);
            bytes.insert(bytes.end(), s.begin(), s.end());
        }
        auto entry = encodeHistoryEntry(e);
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        // For example, on an empty file with a start entry of S bytes and an entry of E bytes:
        // start 0, entry 8 + S, end 8 + S + E. withdrawHistory needs these offsets.
        if (place) {
            place->start = std::uint64_t(st.st_size);
            place->entry = place->start + bytes.size() - entry.size();
            place->end = place->start + bytes.size();
        }
        if (!writeAll(fd, bytes)) result = errno ? errno : EIO;
    }
    ::close(fd);
    return result;
}

// If nothing was appended since, the entry is cut off by truncating at place.entry. Otherwise its
// mark is zeroed so readers skip it.
bool withdrawHistory(const std::string& folder, const HistoryPlace& place) {
    int fd = ::open(historyPath(folder).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = false;
    {
        FileLock lock(fd, F_WRLCK);
        struct stat st{};
        if (::fstat(fd, &st) == 0) {
            if (std::uint64_t(st.st_size) == place.end) {
                // A start entry written with it stays: the history begins
                // there still, and the file never goes back to empty.
                ok = ::ftruncate(fd, off_t(place.entry)) == 0;
            } else {
                // Another entry follows: the mark spoilt, the entry is
                // skipped as an append cut short.
                const std::uint8_t zero[4] = {};
                ok = ::pwrite(fd, zero, 4, off_t(place.entry)) == 4;
            }
        }
    }
    ::close(fd);
    return ok;
}

// The writeFault_ hook, when set, supplies an error that stops history writes; 0 without it.
int History::fault() const { return writeFault_ ? writeFault_() : 0; }

// Allocates disk space past the end of the file without changing its size, so the next append can
// use blocks already allocated. A missing file gives 0, since the append creates it.
int History::makeRoom(const FileDecl& d) const {
    if (const int err = fault()) return err;
    int fd = ::open(historyPath(folder_).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;  // the append starts it
    struct stat st{};
    int result = 0;
    if (::fstat(fd, &st) != 0) {
        result = errno;
    } else {
        // An entry with both images whole, and a start entry before it.
        const std::size_t image = std::size_t(d.recordLength) + d.memoLength + 4;
        // An upper bound for one append. For example, record 100 and memo 50 give image 154; with
        // who 5 and program 10 bytes, worst = 308 + 30 + 512 = 850, and want becomes 64 KB.
        const std::uint64_t worst = 2 * image + 2 * (who_.size() + program_.size()) + 512;
        const std::uint64_t at = std::uint64_t(st.st_size);
        // 64 KB at a time; a range reserved before is not asked for again.
        const std::uint64_t want = std::max<std::uint64_t>(worst, 64 * 1024);
        // reservedTo_ is kept per History object, so appends that fit inside the last reservation
        // make no call.
        if (at + worst > reservedTo_) {
            while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(at), off_t(want)) != 0) {
                if (errno == EINTR) continue;
                // A file system that cannot allocate ahead still counts as reserved (result stays
                // 0), so the call is not tried on every change.
                if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) result = errno;
                break;
            }
            if (result == 0) reservedTo_ = at + want;
        }
    }
    ::close(fd);
    return result;
}

History::History(std::string folder, const Clock& clock)
    : folder_(std::move(folder)), clock_(clock), who_(loginName()) {}

// Tries the passwd name of the effective user first, then USER, then "unknown".
std::string History::loginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return "unknown";
}

void History::attach(RecordFile& file) {
    const FileDecl& d = file.decl();
    // Both hooks hold this and d by reference, so the History and the declaration must outlive the
    // file's use of its change log.
    file.setChangeLog({[this, &d] { return makeRoom(d); },
                       [this, &d](const RecordFile::Change& c) { return record(d, c); }});
}

namespace {

// Whether an image is a blank record but for its first field (a problem
// number reserved and not yet filled in).
bool onlyFirstField(const FileDecl& d, const RecordImage& im) {
    if (im.empty() || d.fields.empty()) return false;
    // The buffer is counted in max_align_t units, one more than needed, so that it is both aligned
    // and large enough for bufferSize.
    std::vector<std::max_align_t> buf(d.bufferSize / sizeof(std::max_align_t) + 1);
    clearRecord(d, buf.data(), Fill::Blank);
    std::vector<std::uint8_t> blank(d.recordLength);
    encodeRecord(d, buf.data(), blank.data());
    const FieldDecl& first = d.fields[0];
    // The blank record takes the image's first field, so any other non-blank field makes the
    // comparison fail.
    std::copy_n(im.begin() + first.offset, first.size, blank.begin() + first.offset);
    if (!std::equal(blank.begin(), blank.end(), im.begin())) return false;
    return std::all_of(im.begin() + d.recordLength, im.end(), [](std::uint8_t c) { return c == ' '; });
}

}  // namespace

// Appends one change entry and returns either the error or an undo that withdraws that entry. For
// files with a memo, an add of a bare first field is logged as a reservation, and the first change
// that fills one in is logged as a completion.
RecordFile::Logged History::record(const FileDecl& d, const RecordFile::Change& c) {
    HistoryEntry e;
    e.kind = HistoryEntry::Change;
    e.date = clock_.today();
    e.time = clock_.now();
    e.who = who_;
    e.program = program_;
    e.file = std::string(d.name);
    e.record = c.record;
    e.counterBefore = c.counterBefore;
    e.counterAfter = c.counterAfter;
    if (c.before) e.before = *c.before;
    if (c.after) e.after = *c.after;
    const bool log = d.hasMemo();
    switch (c.op) {
        case RecordFile::Write::Add:
            e.op = log && onlyFirstField(d, e.after) ? HistoryOp::Reservation : HistoryOp::Add;
            break;
        case RecordFile::Write::Change:
            e.op = log && onlyFirstField(d, e.before) && !onlyFirstField(d, e.after) ? HistoryOp::Completion
                                                                                      : HistoryOp::Change;
            break;
        case RecordFile::Write::Delete: e.op = HistoryOp::Delete; break;
        case RecordFile::Write::Rebuild: e.op = HistoryOp::Rebuild; break;
        case RecordFile::Write::Lost: {
            e.op = HistoryOp::Lost;
            // A lost record's last image comes from replaying the history file, read once per file
            // on its first loss and kept in lastImages_.
            auto known = lastImages_.find(e.file);
            if (known == lastImages_.end())
                known = lastImages_.emplace(e.file, lastImages(readHistoryFile(folder_), e.file)).first;
            if (auto it = known->second.find(c.record); it != known->second.end()) e.before = it->second;
            break;
        }
    }
    HistoryPlace place;
    // The fault hook is checked both before the append and again inside the undo, so neither
    // writes while a fault is set.
    lastError_ = fault();
    if (lastError_ == 0) lastError_ = appendHistory(folder_, e, &place);
    if (lastError_ != 0) return {lastError_, nullptr};
    return {0, [this, place] { return fault() == 0 && withdrawHistory(folder_, place); }};
}

}  // namespace qv::data

namespace qv::data {

// Replays change entries for one file in order. Rebuilds and loads leave the images as they are, a
// delete removes the record, and a loss removes it only when it carries no after image. Any other
// op with an after image becomes the record's latest image.
std::map<RecordNumber, RecordImage> lastImages(const HistoryFile& h, const std::string& file) {
    std::map<RecordNumber, RecordImage> out;
    for (const HistoryEntry& e : h.entries) {
        if (e.kind != HistoryEntry::Change || e.file != file) continue;
        switch (e.op) {
            case HistoryOp::Rebuild:
            case HistoryOp::Load:
                break;
            case HistoryOp::Lost:
                // Kept with its memo cut short: the last whole image stays.
                if (e.after.empty()) out.erase(e.record);
                break;
            case HistoryOp::Delete:
                out.erase(e.record);
                break;
            default:
                if (!e.after.empty()) out[e.record] = e.after;
                break;
        }
    }
    return out;
}

// Each loss stays open until a later entry's after image equals the lost before image, and each
// such write settles only the first matching loss. The result points into h.entries, so h must
// outlive it unchanged.
std::vector<LostRecord> unsettledLosses(const HistoryFile& h) {
    std::vector<LostRecord> out;
    for (const HistoryEntry& e : h.entries) {
        if (e.kind != HistoryEntry::Change) continue;
        if (e.op == HistoryOp::Lost) {
            out.push_back({&e});
            continue;
        }
        if (e.after.empty()) continue;
        // Written again: the loss is settled.
        for (auto it = out.begin(); it != out.end(); ++it)
            if (it->entry->file == e.file && !it->entry->before.empty() && it->entry->before == e.after) {
                out.erase(it);
                break;
            }
    }
    return out;
}

}  // namespace qv::data
