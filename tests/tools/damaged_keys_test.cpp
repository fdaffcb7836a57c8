// Damaged key files: the check ends and names the fault, opening asks for a
// rebuild where one mends it, the rebuild leaves a clean folder, and nothing
// lets an import grow a key file past what its records need.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>

#include "base/clock.h"
#include "data/record_file.h"
#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a line of `out` starts with `file` and tells `fault`.
bool saysAbout(const std::string& out, const std::string& file, const std::string& fault) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(file, 0) == 0 && line.find(fault) != std::string::npos) return true;
    return false;
}

// A key file's bytes, patched in memory and written back.
class KeyBytes {
public:
    explicit KeyBytes(std::string path) : path_(std::move(path)), b_(slurp(path_)) {}
    ~KeyBytes() { std::ofstream(path_, std::ios::binary | std::ios::trunc) << b_; }

    std::uint32_t get(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b_[at + std::size_t(i)]);
        return v;
    }
    void put(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + std::size_t(i)] = char(v >> (8 * i) & 0xFF);
    }
    std::string& bytes() { return b_; }

    // Header fields and node layout.
    std::uint32_t root() const { return get(0); }
    std::uint32_t highest() const { return get(8); }
    int levels() const { return std::uint8_t(b_[33]) | std::uint8_t(b_[34]) << 8; }
    int entryLength() const { return std::uint8_t(b_[31]) | std::uint8_t(b_[32]) << 8; }
    static std::size_t node(std::uint32_t n) { return std::size_t(n) * 512; }
    static std::size_t entry(std::uint32_t n, int i, int len) { return node(n) + 13 + std::size_t(i * len); }
    // The first leaf of the key order.
    std::uint32_t firstLeaf() const {
        std::uint32_t n = root();
        for (int l = levels(); l > 1; --l) n = get(entry(n, 0, entryLength()));
        return n;
    }
    // The last one.
    std::uint32_t lastLeaf() const {
        std::uint32_t n = root();
        for (int l = levels(); l > 1; --l) n = get(entry(n, std::uint8_t(b_[node(n)]) - 1, entryLength()));
        return n;
    }

private:
    std::string path_;
    std::string b_;
};

class DamagedKeys : public QvtoolTest {
protected:
    // A folder whose problem log's number key has more than one level.
    void makeFolder() {
        std::filesystem::remove_all(dir);
        ASSERT_EQ(run({"demo", dir, "--problems", "400"}).status, 0);
        ASSERT_GE(KeyBytes(key()).levels(), 2);
    }
    void SetUp() override {
        QvtoolTest::SetUp();
        dir = path("d");
        makeFolder();
    }
    std::string key() const { return dir + "/QVLOG.K01"; }
    std::string dir;
};

// Where the services meet the damage: opening refuses the file at once, a
// read in key order reports it, or routing never looks at it.
enum class Met { Opening, Reading, Never };

struct Damage {
    const char* name;
    std::function<void(KeyBytes&)> apply;
    const char* fault;   // what the check says about QVLOG.K01
    Met met;
};

const Damage kDamages[] = {
    {"a leaf chain that loops back",
     [](KeyBytes& k) {
         std::uint32_t first = k.firstLeaf(), second = k.get(KeyBytes::node(first) + 1);
         k.put(KeyBytes::node(second) + 1, first);
     },
     "LEAF CHAIN IS OUT OF ORDER", Met::Reading},
    {"a leaf that leads to itself",
     [](KeyBytes& k) {
         std::uint32_t first = k.firstLeaf();
         k.put(KeyBytes::node(first) + 1, first);
     },
     "LEAF CHAIN IS OUT OF ORDER", Met::Reading},
    {"a huge highest node", [](KeyBytes& k) { k.put(8, 0x7fffffff); },
     "highest node 2147483647 lies past the end", Met::Opening},
    {"a root past the highest node", [](KeyBytes& k) { k.put(0, k.highest() + 3); }, "root node",
     Met::Opening},
    {"a free chain past the highest node", [](KeyBytes& k) { k.put(12, k.highest() + 1); }, "first free node",
     Met::Opening},
    {"a garbage header",
     [](KeyBytes& k) {
         std::mt19937 rng(3);
         for (int i = 0; i < 512; ++i) k.bytes()[std::size_t(i)] = char(rng());
     },
     "the header is unusable", Met::Opening},
    {"a zero-length file", [](KeyBytes& k) { k.bytes().clear(); }, "shorter than its header", Met::Opening},
    {"an inner entry 0 above the entries after it",
     [](KeyBytes& k) {
         std::size_t e = KeyBytes::entry(k.root(), 0, k.entryLength());
         for (int i = 4; i < k.entryLength(); ++i) k.bytes()[e + std::size_t(i)] = char(0xFF);
     },
     "entry 1 is out of key order", Met::Never},
};

TEST_F(DamagedKeys, CheckNamesTheFaultOpeningAsksForARebuildAndTheRebuildMendsIt) {
    SystemClock clock;
    const std::uintmax_t undamaged = std::filesystem::file_size(key());
    writeFile(path("more.csv"), kProblemColumns + problemRow(9001, "one") + problemRow(9002, "two", "Legal") +
                                    problemRow(9003, "three", "Payroll"));
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        makeFolder();
        {
            KeyBytes k(key());
            d.apply(k);
        }

        Outcome check = run({"check", dir});
        EXPECT_EQ(check.status, 1);
        EXPECT_TRUE(saysAbout(check.out, "QVLOG.K01: ", d.fault)) << check.out;

        // Opening, and reading the whole key order, either ask for a rebuild
        // at once or meet the damage and end (never run on for ever); either
        // way the next opening asks for the rebuild.
        {
            data::QvLogFile log(dir, clock);
            std::vector<data::Result> reports;
            log.setFailureWatch([&](const data::Result& r) { reports.push_back(r); });
            log.share();
            if (d.met == Met::Opening) {
                EXPECT_EQ(log.errorCode(), data::kKeyFileMustBeRebuilt) << log.error();
            } else {
                ASSERT_EQ(log.errorCode(), 0) << log.error();
                log.set(data::QVLRecord::NumberKey);
                int read = 0;
                for (log.next(); log.errorCode() == 0 && read < 10000; log.next()) ++read;
                if (d.met == Met::Reading) {
                    ASSERT_EQ(reports.size(), 1u);
                    EXPECT_EQ(reports[0].code, data::kDamagedFile);
                    EXPECT_EQ(reports[0].file, "QVLOG.K01");
                    log.close();
                    log.share();
                    EXPECT_EQ(log.errorCode(), data::kKeyFileMustBeRebuilt) << log.error();
                } else {
                    EXPECT_EQ(read, 400);
                }
            }
            if (d.met != Met::Reading) {
                EXPECT_TRUE(reports.empty());
            }
        }

        // An import either refuses the folder or keeps the key file to
        // what its records need.
        run({"import", dir, "QVLOG", path("more.csv")});
        EXPECT_LE(std::filesystem::file_size(key()), 2 * undamaged);

        Outcome rebuild = run({"rebuild", dir, "QVLOG"});
        EXPECT_EQ(rebuild.status, 0) << rebuild.err;
        Outcome clean = run({"check", dir});
        EXPECT_EQ(clean.status, 0) << clean.out;

        // After the rebuild an import adds its rows, and the key file grows
        // by a node or two at most.
        const std::uintmax_t rebuilt = std::filesystem::file_size(key());
        run({"import", dir, "QVLOG", path("more.csv")});
        EXPECT_LE(std::filesystem::file_size(key()), rebuilt + 2 * 512);
        EXPECT_NE(exported(dir, "QVLOG").find("\r\n9003,"), std::string::npos);
        EXPECT_EQ(run({"check", dir}).status, 0);
    }
}

// A key order whose walk would end early: a leaf chain cut short, or a leaf
// whose entry count is zeroed, in each key of the log. A walk in the order
// through the services reports the key file as damaged instead of ending
// with fewer records as if the order were whole; the check names the file;
// the next opening asks for the rebuild, after which the order is whole.
TEST_F(DamagedKeys, AWalkThatWouldEndEarlyIsDamageInEveryOrder) {
    SystemClock clock;
    struct EarlyEnd {
        const char* name;
        void (*apply)(KeyBytes&);
        int direction;   // of the walk that meets it
    } const ends[] = {
        {"the first leaf's next link is 0", [](KeyBytes& k) { k.put(KeyBytes::node(k.firstLeaf()) + 1, 0); }, +1},
        {"the last leaf's previous link is 0", [](KeyBytes& k) { k.put(KeyBytes::node(k.lastLeaf()) + 5, 0); },
         -1},
        {"the first leaf's entry count is 0", [](KeyBytes& k) { k.bytes()[KeyBytes::node(k.firstLeaf())] = 0; }, +1},
        {"the second leaf's entry count is 0",
         [](KeyBytes& k) { k.bytes()[KeyBytes::node(k.get(KeyBytes::node(k.firstLeaf()) + 1))] = 0; }, -1},
    };
    const std::string pristine = path("pristine");
    std::filesystem::rename(dir, pristine);
    for (int key = 1; key <= 8; ++key) {
        const std::string name = "QVLOG.K0" + std::to_string(key);
        for (const EarlyEnd& e : ends) {
            SCOPED_TRACE(name + ": " + e.name);
            std::filesystem::remove_all(dir);
            std::filesystem::copy(pristine, dir);
            {
                KeyBytes k(dir + "/" + name);
                ASSERT_NE(k.get(KeyBytes::node(k.firstLeaf()) + 1), 0u) << "the key has one leaf only";
                e.apply(k);
            }
            data::QvLogFile log(dir, clock);
            std::vector<data::Result> reports;
            log.setFailureWatch([&](const data::Result& r) { reports.push_back(r); });
            log.share();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
            const data::Key order{key};
            auto walk = [&] {
                log.clear();
                log.set(order);
                int read = 0;
                while (log.errorCode() == 0) {
                    e.direction > 0 ? log.next() : log.previous();
                    if (log.errorCode() != 0 || read > 1000) break;
                    ++read;
                }
                return read;
            };
            walk();
            EXPECT_EQ(log.errorCode(), data::kDamagedFile) << "an order shorter than the key file's header says";
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].file, name);

            Outcome check = run({"check", dir});
            EXPECT_EQ(check.status, 1);
            EXPECT_TRUE(saysAbout(check.out, name + ": ", "")) << check.out;

            log.close();
            log.share();
            EXPECT_EQ(log.errorCode(), data::kKeyFileMustBeRebuilt) << log.error();
            log.build();
            log.share();
            ASSERT_EQ(log.errorCode(), 0) << log.error();
            EXPECT_EQ(walk(), 400);
            EXPECT_EQ(log.errorCode(), data::kRecordNotAvailable) << "the end of the order";
        }
    }
}

// Folders filled by adds in no particular key order check clean: every node's
// entries in key order, the first entry of inner nodes included (the
// department key of 1,000 problems once kept a first entry above the rest).
TEST_F(QvtoolTest, DemoFoldersCheckCleanWithEveryNodeInKeyOrder) {
    for (const char* problems : {"200", "1000", "3000"}) {
        std::string dir = path(std::string("demo") + problems);
        ASSERT_EQ(run({"demo", dir, "--problems", problems}).status, 0);
        Outcome check = run({"check", dir});
        EXPECT_EQ(check.status, 0) << problems << ":\n" << check.out;
    }
}

// A key file whose sound header was made for another declaration stops the
// program with the key file's name, not the data file's.
TEST_F(DamagedKeys, ASoundHeaderThatDisagreesWithTheDeclarationNamesTheKeyFile) {
    SystemClock clock;
    struct Case {
        const char* name;
        std::function<void()> apply;
        const char* detail;
    } cases[] = {
        {"another key's file",
         [&] {
             std::filesystem::copy_file(key(), dir + "/QVLOG.K07",
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "entry length"},
        {"other attributes",
         [&] {
             KeyBytes k(dir + "/QVLOG.K07");
             k.bytes()[28] = char(k.bytes()[28] ^ 0x10);
         },
         "key attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run({"rebuild", dir, "QVLOG"}).status, 0);
        c.apply();
        data::QvLogFile log(dir, clock);
        std::vector<data::Result> reports;
        log.setFailureWatch([&](const data::Result& r) { reports.push_back(r); });
        log.share();
        EXPECT_EQ(log.errorCode(), data::kInvalidKeyDeclaration);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].file, "QVLOG.K07");
        const std::string& m = reports[0].text;
        EXPECT_EQ(m.rfind("QVLOG.K07: INVALID KEY DECLARATION (", 0), 0u) << m;
        EXPECT_NE(m.find(c.detail), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace qv::tool
