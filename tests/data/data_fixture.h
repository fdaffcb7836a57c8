// A temporary data folder with the four files created, and helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "data/checker.h"
#include "data/record_file.h"

namespace qv::data::test {

struct TempFolder {
    std::string path;
    TempFolder() {
        char t[] = "/tmp/qvdataXXXXXX";
        path = ::mkdtemp(t);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Fails the test on any failure of the files the file meets (damage, a
// disk fault), whatever the operation that met it does with it.
inline void failOnFault(RecordFile& f) {
    f.setFailureWatch([](const Result& r) { ADD_FAILURE() << "failure of the files: " << formatReport(r); });
}

inline std::string faultsText(const std::vector<Fault>& faults) {
    std::string s;
    for (const Fault& f : faults) s += f.file + ": " + f.text + "\n";
    return s;
}

class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string msg;
        ASSERT_TRUE(createFolder(dir.path, &msg)) << msg;
    }
    template <class F>
    void open(F& f) {
        failOnFault(f);
        f.share();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    }
    void expectClean() {
        auto faults = checkFolder(dir.path);
        EXPECT_TRUE(faults.empty()) << faultsText(faults);
    }
    TempFolder dir;
    FixedClock clock{dayNumber({2024, 5, 6}), timeNumber({10, 0, 0, 0})};
};

// Adds a problem with the given number and department.
inline void addProblem(QvLogFile& log, std::int32_t number, const std::string& dept = "",
                       const std::string& memo = "") {
    log.clear();
    log.rec.Number = number;
    log.rec.Dept = dept;
    log.rec.Status = "O";
    for (std::size_t i = 0; i < 16 && i * 76 < memo.size(); ++i)
        log.rec.ProblemLine[i] = std::string_view(memo).substr(i * 76, 76);
    log.add();
}

}  // namespace qv::data::test
