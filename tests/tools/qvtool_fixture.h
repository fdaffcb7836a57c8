// Runs qvtool command lines in-process on a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/command.h"

namespace qv::tool {

// Problem rows a demo folder's tables allow (a row is a new problem: its
// department, level and assignee from the tables), under these columns.
inline constexpr const char* kProblemColumns = "Number,Status,Priority,AssignTo,Dept,Description\r\n";
inline std::string problemRow(long number, const std::string& description, const std::string& dept = "Sales") {
    return std::to_string(number) + ",O,3,Eli Novak," + dept + "," + description + "\r\n";
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class QvtoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvtool-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string path(const std::string& name) const { return (root_ / name).string(); }

    Outcome run(std::vector<std::string> words) {
        std::ostringstream out, err;
        int status = runCommandLine(words, out, err);
        return {status, out.str(), err.str()};
    }

    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void writeFile(const std::string& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }

    // FILE's records as qvtool exports them.
    std::string exported(const std::string& dir, const std::string& file) {
        Outcome o = run({"export", dir, file});
        EXPECT_EQ(o.status, 0) << o.err;
        return o.out;
    }

    std::filesystem::path root_;
};

}  // namespace qv::tool
