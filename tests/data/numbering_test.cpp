// New numbers from a log's highest: the step above it while that fits the
// field, else the next free number that fits; none only when every number
// is taken.
#include <optional>
#include <vector>

#include "data/numbering.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

class Numbering : public DataFolderTest {};

TEST_F(Numbering, ProposalsFromTheHighestOrTheNextFreeNumberThatFits) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> log;
        std::int64_t step;
        std::int64_t proposed;
    } cases[] = {
        {"the highest + 100", {1, 2, 350}, 100, 450},
        {"the highest + 1", {1, 2, 350}, 1, 351},
        {"an empty log, + 100", {}, 100, 100},
        {"an empty log, + 1", {}, 1, 1},
        {"+ 100 past the field: the highest + 1", {9999950}, 100, 9999951},
        {"+ 1 fits to the last number", {9999998}, 1, 9999999},
        {"the highest is the last number: the nearest free below", {9999999}, 100, 9999998},
        {"past a run of taken numbers", {5, 9999997, 9999998, 9999999}, 1, 9999996},
        {"only numbers below 1: 1", {-5}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::string msg;
        ASSERT_TRUE(createFolder(folder.path, &msg)) << msg;
        QvLogFile log(folder.path, clock);
        open(log);
        for (std::int32_t n : c.log) {
            addProblem(log, n);
            ASSERT_EQ(log.errorCode(), 0) << log.error();
        }
        EXPECT_EQ(proposeProblemNumber(log, c.step), std::optional<std::int32_t>(c.proposed));
        EXPECT_EQ(log.rec.Number, 0) << "the buffer is left blank";
        log.close();
    }
}

// A priority level holds 3 digits, so a table can be filled to its last
// number: "none left" only then.
TEST_F(Numbering, NoNumberLeftOnlyWhenEveryNumberIsTaken) {
    QvPriFile pri(dir.path, clock);
    open(pri);
    auto addLevel = [&](int n) {
        pri.clear();
        pri.rec.Priority = n;
        pri.add();
        ASSERT_EQ(pri.errorCode(), 0) << pri.error();
    };
    for (int n = 2; n <= 999; ++n) addLevel(n);
    EXPECT_EQ(proposeNumber(pri, QVPRecord::PriorityKey, &pri.rec, 1), std::optional<std::int64_t>(1));
    addLevel(1);
    EXPECT_EQ(proposeNumber(pri, QVPRecord::PriorityKey, &pri.rec, 1), std::nullopt);
    // One freed in the middle is found again.
    pri.clear();
    pri.rec.Priority = 500;
    pri.get(QVPRecord::PriorityKey);
    pri.remove();
    ASSERT_EQ(pri.errorCode(), 0) << pri.error();
    EXPECT_EQ(proposeNumber(pri, QVPRecord::PriorityKey, &pri.rec, 100), std::optional<std::int64_t>(500));
}

}  // namespace
}  // namespace qv::data::test
