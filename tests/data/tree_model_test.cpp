// Random adds, rewrites and deletes on the problem log, against a model of
// what each key must hold; the checker verifies the trees in between (every
// node's entries in key order among them), and ordered scans both ways must
// match the model (ties in record order).
#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "data_fixture.h"

namespace qv::data::test {
namespace {

class TreeModel : public DataFolderTest {};

std::string upper(std::string s) {
    for (char& c : s) c = char(upperCase(std::uint8_t(c)));
    return s;
}

TEST_F(TreeModel, RandomChangesKeepEveryKeyInOrder) {
    QvLogFile log(dir.path, clock);
    open(log);
    std::mt19937 rng(7);
    const char* depts[] = {"Sales", "SALES", "sales", "Accounts", "IT", "", "Zeta", "admin", "Admin"};
    std::map<std::uint32_t, std::pair<int, std::string>> model;  // record -> number, dept
    std::set<int> numbers;
    // New numbers grow upwards and downwards from the middle: the low ones
    // always go into the first child of every inner node, whose entry 0 must
    // come down with them to keep each node in key order.
    int nextUp = 5000000, nextDown = 4999999;
    for (int op = 0; op < 6000; ++op) {
        int what = int(rng() % 10);
        if (what < 6 || model.size() < 50) {
            int number = (rng() % 4 == 0 && !numbers.empty()) ? *numbers.begin()
                         : rng() % 2                                ? nextUp++
                                                                    : nextDown--;
            std::string dept = depts[rng() % 9];
            addProblem(log, number, dept);
            if (numbers.count(number)) {
                ASSERT_EQ(log.errorCode(), kDuplicateKey);
                continue;
            }
            ASSERT_EQ(log.errorCode(), 0) << log.error();
            model[log.pointer()] = {number, dept};
            numbers.insert(number);
        } else {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            log.get(it->first);
            ASSERT_EQ(log.errorCode(), 0);
            if (what < 8) {
                std::string dept = depts[rng() % 9];
                log.rec.Dept = dept;
                log.put();
                ASSERT_EQ(log.errorCode(), 0) << log.error();
                it->second.second = dept;
            } else {
                log.remove();
                ASSERT_EQ(log.errorCode(), 0) << log.error();
                numbers.erase(it->second.first);
                model.erase(it);
            }
        }
        if (op % 2000 == 1999) expectClean();
    }
    // The department order: upper-cased value, then record number.
    std::vector<std::pair<std::string, std::uint32_t>> want;
    for (auto& [rec, v] : model) want.push_back({upper(v.second), rec});
    std::sort(want.begin(), want.end());
    std::vector<std::uint32_t> forward, backward;
    log.set(QVLRecord::DeptKey);
    for (log.next(); log.errorCode() == 0; log.next()) forward.push_back(log.pointer());
    log.set(QVLRecord::DeptKey);
    for (log.previous(); log.errorCode() == 0; log.previous()) backward.push_back(log.pointer());
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(forward.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(forward[i], want[i].second) << i;
    EXPECT_EQ(backward, forward);
    // Set at a department (its entries span leaves): the next read is the
    // value's first record, a read backwards its last.
    for (const char* d : {"SALES", "IT", "ADMIN"}) {
        SCOPED_TRACE(d);
        auto first = std::lower_bound(want.begin(), want.end(), std::make_pair(std::string(d), 0u));
        auto end = std::lower_bound(want.begin(), want.end(), std::make_pair(std::string(d) + '\0', 0u));
        ASSERT_GT(end - first, 1);
        log.rec.Dept = d;
        log.setAt(QVLRecord::DeptKey);
        log.next();
        EXPECT_EQ(log.pointer(), first->second);
        log.rec.Dept = d;
        log.setAt(QVLRecord::DeptKey);
        log.previous();
        EXPECT_EQ(log.pointer(), (end - 1)->second);
        log.previous();
        EXPECT_EQ(log.pointer(), (end - 2)->second);
    }
    // Delete everything: trees shrink back to nothing.
    for (auto& [rec, v] : model) {
        log.get(rec);
        log.remove();
        ASSERT_EQ(log.errorCode(), 0);
    }
    expectClean();
    log.set(QVLRecord::NumberKey);
    log.next();
    EXPECT_EQ(log.errorCode(), kRecordNotAvailable);
    EXPECT_TRUE(log.eof());
    EXPECT_TRUE(log.bof());
}

}  // namespace
}  // namespace qv::data::test
