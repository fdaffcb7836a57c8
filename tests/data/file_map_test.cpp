// The read-only mapping of a data-folder file: it follows a file that grows,
// past its first reservation too, and a file cut short under it makes reads
// fail instead of ending the program.
#include <gtest/gtest.h>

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

    // Cut short under the mapping: the pages past the end are gone.
    f.truncate(4096);
    EXPECT_EQ(map.copy(buf, 8192, 5), FileMap::Copy::Fault);
    std::uint64_t offsets[] = {0, 8192};
    std::uint32_t words[2];
    EXPECT_FALSE(map.gather(offsets, 2, 4, words));
    ASSERT_EQ(map.copy(buf, 0, 10), FileMap::Copy::Done) << "what is left still reads";
    EXPECT_EQ(std::string(buf, 10), "first page");
    ASSERT_TRUE(map.gather(offsets, 1, 4, words));
    EXPECT_EQ(words[0], get32(reinterpret_cast<const std::uint8_t*>("firs")));
}

}  // namespace
}  // namespace qv::data::test
