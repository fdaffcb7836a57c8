// The bytes on disk: packed decimals and key encoding, new files' headers,
// record slots, key entries, memo blocks and the change stamp.
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "data/data_store.h"
#include "data/record_codec.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Reads a little-endian value at a byte offset; the caller must keep at plus the width within the
// vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) { return get32(b.data() + at); }
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) { return get16(b.data() + at); }
// Copies n raw bytes from offset at; the casts to long are for iterator arithmetic on the vector.
std::string text(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

// The byte counts in the cases show the layout: a sign nibble, then one nibble per digit,
// right-aligned. So 7 digits take 4 bytes and 3 digits take 2. For -5 the leading 0x8 nibble marks
// the sign.
TEST(PackedDecimal, EncodesSignThenDigits) {
    struct Case {
        std::int64_t value;
        int digits;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {123, 7, {0x00, 0x00, 0x01, 0x23}},
        {9999999, 7, {0x09, 0x99, 0x99, 0x99}},
        {-5, 3, {0x80, 0x05}},
        {72687, 9, {0x00, 0x00, 0x07, 0x26, 0x87}},
        {0, 9, {0x00, 0x00, 0x00, 0x00, 0x00}},
        {12345678, 7, {0x09, 0x99, 0x99, 0x99}},   // too many digits: all nines
        {-999, 3, {0x89, 0x99}},
    };
    // Only the bytes the case lists are compared, so anything packDecimal writes past them in out
    // is not checked.
    for (const Case& c : cases) {
        std::uint8_t out[8] = {};
        packDecimal(c.value, c.digits, out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.bytes.size()), c.bytes) << c.value;
        std::int64_t back;
        ASSERT_TRUE(unpackDecimal(out, c.digits, back));
        // The clamp bounds are the 7-digit limit, so among these cases only 12345678 changes; it
        // round-trips to 9999999.
        EXPECT_EQ(back, std::clamp<std::int64_t>(c.value, -9999999, 9999999)) << c.value;
    }
    // 0x0A is not a decimal nibble, so unpacking must refuse it rather than return a value.
    std::uint8_t bad[2] = {0x0A, 0x00};
    std::int64_t v;
    EXPECT_FALSE(unpackDecimal(bad, 3, v));
}

// Each value is stored in a record's Priority field and encoded into a 27-byte record. The first
// key of that record is then built, 2 bytes long.
TEST(KeyEncoding, BytewiseOrderIsValueOrder) {
    const FileDecl& d = QVPRecord::decl();
    std::vector<std::int64_t> values{-999, -10, -9, -1, 0, 1, 9, 10, 999};
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int64_t v : values) {
        QVPRecord r;
        r.Priority = std::int32_t(v);
        std::uint8_t rec[27], key[2];
        encodeRecord(d, &r, rec);
        buildKey(d, 0, rec, key);
        keys.push_back({key[0], key[1]});
    }
    // Vectors of bytes compare lexicographically, the same order memcmp gives, so this checks that
    // byte order follows value order.
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << values[i];
    // With the top bit set for zero, negative values encode below 0x80 and sort first.
    EXPECT_EQ(keys[4], (std::vector<std::uint8_t>{0x80, 0x00}));  // zero: top bit set
    // Strings ignore case, code page 437 letters included.
    QVDRecord a, b;
    a.Dept = "sales \x81";
    b.Dept = "SALES \x9A";
    // The whole 15-byte key is compared, so the padding after the text must come out equal too.
    std::uint8_t ra[15], rb[15], ka[15], kb[15];
    encodeRecord(QVDRecord::decl(), &a, ra);
    encodeRecord(QVDRecord::decl(), &b, rb);
    buildKey(QVDRecord::decl(), 0, ra, ka);
    buildKey(QVDRecord::decl(), 0, rb, kb);
    EXPECT_EQ(0, std::memcmp(ka, kb, 15));
}

class Format : public DataFolderTest {};

// A fresh QVLOG.DAT is an 85-byte header, then 11 field descriptors of 27 bytes, then 8 key
// descriptors of 25 bytes. Nothing else follows while there are no records.
TEST_F(Format, NewFilesHaveDeclaredHeaders) {
    auto dat = bytesOf(dir.file("QVLOG.DAT"));
    ASSERT_EQ(dat.size(), 85u + 11 * 27 + 8 * 25);
    EXPECT_EQ(text(dat, 0, 2), "Q3");
    EXPECT_EQ(le16(dat, 2), 0x0068);
    EXPECT_EQ(dat[4], 8);
    EXPECT_EQ(le32(dat, 5), 0u);
    EXPECT_EQ(le16(dat, 13), 11);
    EXPECT_EQ(le16(dat, 15), 1);
    EXPECT_EQ(le16(dat, 17), 0);
    EXPECT_EQ(le16(dat, 19), 110);
    // The length field at offset 21 must equal the real file size, here 85 + 297 + 200 = 582.
    EXPECT_EQ(le32(dat, 21), dat.size());
    EXPECT_EQ(text(dat, 37, 12), "RECORD      ");
    EXPECT_EQ(text(dat, 49, 12), "QVPROB      ");
    EXPECT_EQ(text(dat, 61, 6), "QVL   ");
    EXPECT_EQ(le16(dat, 67), 1216);
    // Key descriptors: attributes and length.
    std::size_t k1 = 85 + 11 * 27;
    EXPECT_EQ(dat[k1], 1);
    EXPECT_EQ(dat[k1 + 17], 0x60);
    EXPECT_EQ(dat[k1 + 18], 4);
    EXPECT_EQ(dat[k1 + 25 + 17], 0x70);
    auto pri = bytesOf(dir.file("QVPRI.DAT"));
    EXPECT_EQ(le16(pri, 2), 0x0060);
    EXPECT_EQ(le16(pri, 19), 32);
    auto k01 = bytesOf(dir.file("QVPRI.K01"));
    ASSERT_EQ(k01.size(), 512u);
    EXPECT_EQ(k01[28], 0x20);
    // Entries per 512-byte node are 499 divided by the 6-byte entry length at offset 31, which is
    // 83.
    EXPECT_EQ(k01[29], 499 / 6);
    EXPECT_EQ(k01[30], 1);
    EXPECT_EQ(le16(k01, 31), 6);
    EXPECT_EQ(le32(k01, 0), 0u);
    EXPECT_EQ(bytesOf(dir.file("QVPRI.K02"))[28], 0x30);
    // A new memo file is only its 6-byte header: the two letters and a zero block count.
    EXPECT_EQ(bytesOf(dir.file("QVLOG.MEM")), (std::vector<std::uint8_t>{'M', '3', 0, 0, 0, 0}));
    std::string msg;
    // A second createFolder fails and names the first file it finds already present.
    EXPECT_FALSE(createFolder(dir.path, &msg));
    EXPECT_EQ(msg, "QVLOG.DAT already exists");
}

TEST_F(Format, RecordSlotKeyEntryAndMemoBlocks) {
    QvLogFile log(dir.path, clock);
    open(log);
    std::string memo253(253, 'x');
    addProblem(log, 123, "Sales", memo253);
    ASSERT_EQ(log.errorCode(), 0);
    addProblem(log, 45, "sales", std::string(252, 'y'));
    log.close();

    auto dat = bytesOf(dir.file("QVLOG.DAT"));
    // The record slots start after the descriptors, each 110 bytes, the record length from header
    // offset 19.
    const std::size_t off = 582;
    ASSERT_EQ(dat.size(), off + 2 * 110);
    EXPECT_EQ(le32(dat, 5), 2u);
    EXPECT_EQ(le32(dat, 25), 2u);  // last active
    EXPECT_EQ(le32(dat, 29), 1u);  // first active
    EXPECT_EQ(le32(dat, 79), std::uint32_t(clock.today()));
    // Both adds happen at the same clock time, so the stamp rises by one per change.
    EXPECT_EQ(le32(dat, 75), std::uint32_t(clock.now()) + 1);  // second change, same time
    EXPECT_EQ(dat[off], 0x01);
    // Memo blocks are 256 bytes: a 4-byte next-block link, then 252 bytes of text. The 253-byte
    // memo needs blocks 1 and 2, and the 252-byte memo fits in block 3.
    EXPECT_EQ(le32(dat, off + 1), 1u);                            // memo blocks 1-2
    EXPECT_EQ(std::vector<std::uint8_t>(dat.begin() + off + 5, dat.begin() + off + 9),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x23}));
    EXPECT_EQ(text(dat, off + 5 + 4, 1), "O");
    EXPECT_EQ(text(dat, off + 5 + 55, 15), "Sales          ");
    // The second record's slot begins at off + 110.
    EXPECT_EQ(le32(dat, off + 110 + 1), 3u);                      // second memo: block 3

    auto mem = bytesOf(dir.file("QVLOG.MEM"));
    ASSERT_EQ(mem.size(), 6u + 3 * 256);
    EXPECT_EQ(le32(mem, 6), 2u);                                  // block 1 -> 2
    EXPECT_EQ(text(mem, 10, 252), std::string(252, 'x'));
    EXPECT_EQ(le32(mem, 6 + 256), 0u);
    EXPECT_EQ(text(mem, 6 + 256 + 4, 1), "x");
    EXPECT_EQ(mem[6 + 256 + 5], 0);                               // rest of the last block zero
    EXPECT_EQ(le32(mem, 6 + 512), 0u);

    // NumberKey: one leaf, 45 before 123; DeptKey: equal values in record order.
    auto k01 = bytesOf(dir.file("QVLOG.K01"));
    EXPECT_EQ(le32(k01, 0), 1u);          // root
    EXPECT_EQ(le32(k01, 4), 2u);          // entries
    EXPECT_EQ(le32(k01, 16), 1u);         // last entry's record
    EXPECT_EQ(le32(k01, 20), 2u);         // first entry's record
    EXPECT_EQ(le16(k01, 33), 1);          // levels
    // The root leaf at 512 starts with its entry count. Entries begin at 512 + 13 as a 4-byte
    // record number, then the key. 45 encodes with its top bit set.
    EXPECT_EQ(k01[512], 2);
    EXPECT_EQ(le32(k01, 512 + 13), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(k01.begin() + 512 + 17, k01.begin() + 512 + 21),
              (std::vector<std::uint8_t>{0x80, 0x00, 0x00, 0x45}));
    EXPECT_EQ(le32(k01, 512 + 21), 1u);
    auto k07 = bytesOf(dir.file("QVLOG.K07"));
    // Dept entries are 4 + 15 = 19 bytes. Both records hold the same uppercased key, so they are
    // ordered by record number, 1 then 2.
    EXPECT_EQ(le32(k07, 512 + 13), 1u);
    EXPECT_EQ(text(k07, 512 + 17, 15), "SALES          ");
    EXPECT_EQ(le32(k07, 512 + 13 + 19), 2u);
    expectClean();

    // Reading gives the memo back, trailing zeros as spaces.
    open(log);
    log.get(RecordNumber(1));
    EXPECT_EQ(log.rec.ProblemLine[2].view(), std::string(76, 'x'));
    EXPECT_EQ(log.rec.ProblemLine[3].view(), std::string(25, 'x') + std::string(51, ' '));  // 3 x 76 + 25 = 253
    EXPECT_EQ(log.rec.ProblemLine[15].view(), std::string(76, ' '));
}

// A read tells the length of the memo's text, whether its last block ends
// in zeros or in blanks another program wrote there, through the mappings
// and through reads under the header lock.
TEST_F(Format, ReadTellsTheLengthOfTheMemoText) {
    {
        QvLogFile log(dir.path, clock);
        open(log);
        addProblem(log, 1, "A", std::string(253, 'x'));  // blocks 1-2
        addProblem(log, 2, "A", std::string(252, 'y'));  // block 3
        addProblem(log, 3, "A", "");
        addProblem(log, 4, "A", std::string(80, 'z') + std::string(20, ' ') + "end");
    }
    {
        // This overwrites the zeros after block 2's single 'x' with blanks, as another program
        // might leave.
        std::fstream f(dir.file("QVLOG.MEM"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(6 + 256 + 5);  // after the one 'x' of block 2
        f.write(std::string(40, ' ').data(), 40);
    }
    // Record 4 keeps its inner blanks because its text ends in "end": 80 + 20 + 3 = 103. Record 1
    // still reads as 253 despite the blanks written after its text.
    const std::pair<int, std::size_t> cases[] = {{1, 253}, {2, 252}, {3, 0}, {4, 103}};
    // Each case runs once through the mappings and once with reads under the header lock.
    for (bool locked : {false, true}) {
        QvLogFile log(dir.path, clock);
        log.setLockedReads(locked);
        open(log);
        for (auto [rec, text] : cases) {
            log.get(RecordNumber(rec));
            ASSERT_EQ(log.errorCode(), 0);
            EXPECT_EQ(log.memoTextRead(), text) << "record " << rec << (locked ? ", locked" : "");
        }
        // Stepping by NumberKey from its start lands on problem 1, whose memo is 253 bytes.
        log.set(QVLRecord::NumberKey);
        log.next();
        EXPECT_EQ(log.memoTextRead(), 253u) << (locked ? "locked" : "");
    }
}

TEST_F(Format, ChangeStampRollsOverMidnight) {
    // The first add is stamped at the day's last time. The next two roll over to the next day,
    // stamped 1 and 2.
    clock.set(dayNumber({2024, 5, 6}), kLastTime);
    QvDeptFile dept(dir.path, clock);
    open(dept);
    for (const char* name : {"A", "B", "C"}) {
        dept.clear();
        dept.rec.Dept = name;
        dept.add();
    }
    dept.close();
    auto dat = bytesOf(dir.file("QVDEPT.DAT"));
    // 23:59:59.99, then the next day at 1 and 2.
    EXPECT_EQ(le32(dat, 79), std::uint32_t(dayNumber({2024, 5, 7})));
    EXPECT_EQ(le32(dat, 75), 2u);
}

TEST_F(Format, CheckerFindsDamage) {
    QvLogFile log(dir.path, clock);
    open(log);
    // Three hundred problems are spread over seven departments, so the department key holds many
    // equal keys.
    for (int n = 1; n <= 300; ++n) addProblem(log, n, "D" + std::to_string(n % 7));
    log.close();
    expectClean();
    // Swap two entries' record numbers in a leaf of the department key.
    {
        std::fstream f(dir.file("QVLOG.K07"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(512 + 13);
        // Writes record number 32767 into the first leaf entry. No record has that number among
        // the 300, so the checker must report the key file.
        std::uint8_t rec[4] = {0xFF, 0x7F, 0, 0};
        f.write(reinterpret_cast<char*>(rec), 4);
    }
    auto faults = checkFile(QVLRecord::decl(), dir.path);
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(faults[0].file, "QVLOG.K07");
}

}  // namespace
}  // namespace qv::data::test
