// The rule cases (tests/rule_cases.h) through `qvtool import`: each a row of
// a CSV file into a folder with the demo's code tables; a row that breaks a
// rule is refused naming its line and field, and nothing of it is stored.
#include "../rule_cases.h"

#include "base/clock.h"
#include "qvtool_fixture.h"

namespace qv::tool {
namespace {

using rulecases::Case;

class ImportRuleCases : public QvtoolTest, public ::testing::WithParamInterface<Case> {};

// The CSV column of each entry.
const std::map<std::string, std::string> kColumns{
    {"number", "Number"},         {"dept", "Dept"},           {"priority", "Priority"},
    {"assignTo", "AssignTo"},     {"userReporting", "UserReporting"}, {"description", "Description"},
    {"status", "Status"},         {"reqdCompDate", "ReqdCompDate"},   {"closeDate", "CloseDate"},
    {"text", "ProblemText"}};

std::string quoted(const std::string& v) {
    std::string q = "\"";
    for (char c : v) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

TEST_P(ImportRuleCases, TheVerdictIsTheSameAsEverywhere) {
    const Case& c = GetParam();
    if (!c.byImport) GTEST_SKIP() << "an imported row is a new problem: its department comes from the table";
    ASSERT_EQ(run({"demo", path("d"), "--problems", "0"}).status, 0);
    std::string header, row;
    for (const auto& [name, value] : rulecases::problemWith(c)) {
        header += (header.empty() ? "" : ",") + kColumns.at(name);
        row += (row.empty() ? "" : ",") + quoted(value);
    }
    writeFile(path("in.csv"), header + "\r\n" + row + "\r\n");
    Outcome o = run({"import", path("d"), "QVLOG", path("in.csv")});
    EXPECT_EQ(o.status, c.stored ? 0 : 1) << o.err;
    if (!c.stored) {
        EXPECT_NE(o.err.find("in.csv:2: row refused: " + kColumns.at(c.field) + ": "), std::string::npos) << o.err;
    }

    SystemClock clock;
    data::QvLogFile log(path("d"), clock);
    log.share();
    ASSERT_EQ(log.errorCode(), 0) << log.error();
    EXPECT_EQ(rulecases::storedAsGiven(log, c, clock.currentYear()), c.stored);
    EXPECT_EQ(rulecases::rulesBroken(log), "");
    EXPECT_EQ(log.recordCount(), c.stored ? 1u : 0u) << "nothing of a refused row is stored";
}

INSTANTIATE_TEST_SUITE_P(RuleCases, ImportRuleCases, ::testing::ValuesIn(rulecases::cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace qv::tool
