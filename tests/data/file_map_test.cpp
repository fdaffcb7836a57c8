// The read-only mapping of a data-folder file: it follows a file that grows,
// past its first reservation too, and a file cut short under it makes reads
// fail instead of ending the program; so do reads straight out of a mapping
// in a scope.
#include <gtest/gtest.h>
#include <optional>
#include <sys/mman.h>

#include "data/file_map.h"
#include "data/os_file.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

TEST(FileMapTest, FollowsGrowthAndReportsACut) {
    TempFolder dir;
    OsFile f;
    ASSERT_EQ(f.create(dir.file("F"), "F", false), 0);
    f.write("first page", 10, 0);
    FileMap map;
    ASSERT_TRUE(map.map(f));
    char buf[16] = {};
    ASSERT_EQ(map.copy(buf, 0, 10), FileMap::Copy::Done);
    EXPECT_EQ(std::string(buf, 10), "first page");

    // Written after mapping: near the start, and far past the reservation.
    const std::uint64_t far = std::uint64_t(300) << 20;
    f.write("grown", 5, 8192);
    f.write("far off", 7, far);
    ASSERT_EQ(map.copy(buf, 8192, 5), FileMap::Copy::Done);
    EXPECT_EQ(std::string(buf, 5), "grown");
    ASSERT_EQ(map.copy(buf, far, 7), FileMap::Copy::Done);
    EXPECT_EQ(std::string(buf, 7), "far off");

    // Cut short under the mapping: the pages past the end are gone, and the
    // mapping, which now holds a page that is not the file's, reports every
    // copy as faulted until it is renewed.
    f.truncate(4096);
    EXPECT_EQ(map.copy(buf, 8192, 5), FileMap::Copy::Fault);
    EXPECT_TRUE(map.faulted());
    EXPECT_EQ(map.copy(buf, 0, 10), FileMap::Copy::Fault);
    ASSERT_TRUE(map.renew());
    EXPECT_FALSE(map.renew()) << "nothing faulted since";
    std::uint64_t offsets[] = {0, 8192};
    std::uint32_t words[2];
    EXPECT_FALSE(map.gather(offsets, 2, 4, words));
    ASSERT_TRUE(map.renew());
    ASSERT_EQ(map.copy(buf, 0, 10), FileMap::Copy::Done) << "what is left still reads";
    EXPECT_EQ(std::string(buf, 10), "first page");
    ASSERT_TRUE(map.gather(offsets, 1, 4, words));
    EXPECT_EQ(words[0], get32(reinterpret_cast<const std::uint8_t*>("firs")));

    // Grown again past the cut (a file rebuilt): the renewed mapping reads
    // the file as it is now, not the zeros that stood in for the cut page.
    f.write("again", 5, 8192);
    ASSERT_EQ(map.copy(buf, 8192, 5), FileMap::Copy::Done);
    EXPECT_EQ(std::string(buf, 5), "again");
}

// Reads straight out of a mapping, in a scope: a page cut off reads as
// zeros and the scope tells of the fault (nested scopes each of their own
// range); a guarded copy reports the cut instead of ending the program.
TEST(FileMapTest, ReadsInAScopeSeeZerosWhereTheFileWasCut) {
    TempFolder dir;
    OsFile f;
    ASSERT_EQ(f.create(dir.file("F"), "F", false), 0);
    std::string page(4096, 'a');
    for (int i = 0; i < 3; ++i) f.write(page.data(), page.size(), std::uint64_t(i) * 4096);
    void* m = ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, f.fd(), 0);
    ASSERT_NE(m, MAP_FAILED);
    const auto* p = static_cast<const volatile std::uint8_t*>(m);
    installFaultGuard();
    f.truncate(4096);

    std::uint8_t out[4] = {};
    EXPECT_TRUE(copyGuarded(out, const_cast<const std::uint8_t*>(p), 4));
    EXPECT_EQ(out[0], 'a');
    EXPECT_FALSE(copyGuarded(out, const_cast<const std::uint8_t*>(p) + 8192, 4)) << "cut off";
    {
        MappedReads outer(m, 3 * 4096);
        {
            MappedReads inner(m, 4096);  // the page still in the file
            EXPECT_EQ(p[10], 'a');
            EXPECT_EQ(p[4096 + 10], 0) << "a cut page reads as zeros";
            EXPECT_FALSE(inner.faulted());
        }
        EXPECT_TRUE(outer.faulted());
        EXPECT_EQ(p[2 * 4096], 0);
        EXPECT_EQ(p[0], 'a');
    }
    ::munmap(m, 3 * 4096);
}

// Scopes that end in another order than they began (a key file first read
// in place inside another scope outlives it): the one left still catches a
// fault in its range, and the ended one no longer claims its own.
TEST(FileMapTest, ScopesMayEndInAnyOrder) {
    TempFolder dir;
    OsFile f;
    ASSERT_EQ(f.create(dir.file("F"), "F", false), 0);
    std::string page(4096, 'a');
    for (int i = 0; i < 4; ++i) f.write(page.data(), page.size(), std::uint64_t(i) * 4096);
    void* m = ::mmap(nullptr, 4 * 4096, PROT_READ, MAP_SHARED, f.fd(), 0);
    ASSERT_NE(m, MAP_FAILED);
    const auto* p = static_cast<const volatile std::uint8_t*>(m);
    const auto* half = static_cast<const std::uint8_t*>(m) + 2 * 4096;
    f.truncate(4096);
    {
        std::optional<MappedReads> first(std::in_place, m, 2 * 4096);
        MappedReads second(half, 2 * 4096);
        first.reset();
        EXPECT_EQ(p[3 * 4096], 0) << "a cut page reads as zeros";
        EXPECT_TRUE(second.faulted());
    }
    std::uint8_t out[4];
    EXPECT_FALSE(copyGuarded(out, const_cast<const std::uint8_t*>(p) + 4096, 4))
        << "no scope claims the first range any more";
    ::munmap(m, 4 * 4096);
}

}  // namespace
}  // namespace qv::data::test
