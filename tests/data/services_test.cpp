// The record-file services on one station: ordered reading, end tests,
// skipping, reads by number and key, adds, rewrites, deletes, duplicates.
#include <gtest/gtest.h>

#include "data_fixture.h"

namespace qv::data::test {
namespace {

class Services : public DataFolderTest {};

// The numbers read by `next` from the current position until it fails.
std::vector<int> readForward(QvLogFile& log) {
    std::vector<int> out;
    for (;;) {
        log.next();
        if (log.errorCode() != 0) break;
        out.push_back(log.rec.Number);
    }
    return out;
}

TEST_F(Services, AddsAndReadsInKeyOrderBothWays) {
    QvLogFile log(dir.path, clock);
    open(log);
    for (int n : {30, 10, 20, 50, 40}) {
        addProblem(log, n);
        ASSERT_EQ(log.errorCode(), 0) << log.error();
    }
    log.set(QVLRecord::NumberKey);
    EXPECT_EQ(readForward(log), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);
    EXPECT_EQ(log.error(), "RECORD NOT AVAILABLE");
    log.set(QVLRecord::NumberKey);
    std::vector<int> back;
    for (log.previous(); log.errorCode() == 0; log.previous()) back.push_back(log.rec.Number);
    EXPECT_EQ(back, (std::vector<int>{50, 40, 30, 20, 10}));
    expectClean();
}

}  // namespace
}  // namespace qv::data::test
