// The rule cases (tests/rule_cases.h) at the terminal: each typed into
// Report a Problem, with the real look-up lists, or into Update LOG on
// problem 4711, as a person types it; the verdict read back from the log.
#include "../rule_cases.h"

#include "app/problem_forms.h"
#include "app_fixture.h"

namespace qv::testing {
namespace {

using rulecases::Case;
using rulecases::Way;

class TerminalRuleCases : public ShellTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        openAll();
        for (const std::string& d : rulecases::kDepartments) add(st.QVDEPT, [&] { st.QVD.Dept = d; });
        for (int level = 1; level <= 10; ++level)
            add(st.QVPRI, [&] {
                st.QVP.Priority = level;
                st.QVP.Description = "LEVEL " + std::to_string(level);
            });
        for (const std::string& a : rulecases::kAssignees) add(st.QVASSGN, [&] { st.QVA.AssignTo = a; });
    }
    template <class Fill>
    void add(data::RecordFile& f, Fill fill) {
        f.clear();
        fill();
        f.add();
        ASSERT_EQ(f.errorCode(), 0) << f.error();
    }

    // Types a UTF-8 text as its code-page characters, as the keyboard sends
    // them (a character the code page lacks cannot be typed at all).
    void typeText(const std::string& utf8) {
        std::string bytes;
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            char32_t ch;
            if (!decodeUtf8(utf8, pos, ch)) break;
            if (auto b = unicodeToCp437(ch)) bytes.push_back(char(*b));
        }
        backend.keys.type(bytes);
    }
    // A value into an entry field `width` wide: Enter unless typing passed
    // its end. A date is typed as its digits, the picture holding the
    // slashes.
    void typeField(const std::string& value, int width) {
        typeText(value);
        if (int(value.size()) < width) backend.keys.key(kEnter);
    }
    void typeDate(const std::string& value) {
        std::string digits;
        for (char c : value)
            if (c >= '0' && c <= '9') digits += c;
        backend.keys.type(digits);
        if (digits.size() < 6) backend.keys.key(kEnter);
    }
    // A look-up list: its locator typed, Enter chooses the row it found.
    void choose(const std::string& value) {
        typeText(value);
        backend.keys.key(kEnter);
    }
    void leaveWhateverIsOpen() {
        for (int i = 0; i < 8; ++i) backend.keys.key(kCtrlEsc);
    }
    void runForm(void (*form)(Station&, const ProblemCalls&)) {
        try {
            form(st, kStationProblemCalls);
        } catch (const OutOfKeys&) {
            ADD_FAILURE() << "the form was still open after every key";
        }
    }
};

TEST_P(TerminalRuleCases, TheVerdictIsTheSameAsEverywhere) {
    const Case& c = GetParam();
    auto p = rulecases::problemWith(c);
    if (c.way == Way::New) {
        typeField(p["number"], 6);
        choose(p["dept"]);
        choose(p["priority"]);
        choose(p["assignTo"]);
        typeField(p["userReporting"], 15);
        typeField(p["description"], 30);
        typeDate(p["reqdCompDate"]);
        typeText(p["text"]);
        backend.keys.key(kCtrlEnter);
        leaveWhateverIsOpen();
        st.Action = kActionAdd;
        runForm(reportProblem);
    } else {
        // Problem 4711 as the base problem gives it, read as a list reads it.
        auto base = rulecases::baseProblem();
        add(st.QVLOG, [&] {
            st.QVL.Number = rulecases::kNumber;
            st.QVL.Dept = base["dept"];
            st.QVL.Priority = 3;
            st.QVL.AssignTo = base["assignTo"];
            st.QVL.UserReporting = base["userReporting"];
            st.QVL.Description = base["description"];
            st.QVL.Status = base["status"];
            st.QVL.OpenDate = dayNumber({2026, 12, 1});
        });
        const data::RecordNumber record = st.QVLOG.pointer();
        st.QVLOG.get(record);
        // Update LOG's fields in order, the case's reached by Enter.
        const std::vector<std::string> order{"number", "openDate", "closeDate", "dept", "status", "priority"};
        for (const std::string& f : order) {
            if (f == c.field) break;
            backend.keys.key(kEnter);
        }
        if (c.field == "closeDate")
            typeDate(c.value);
        else if (c.field == "dept")
            typeField(c.value, 15);
        else if (c.field == "status")
            typeField(c.value, 1);
        else
            typeField(c.value, 2);
        backend.keys.key(kCtrlEnter);
        leaveWhateverIsOpen();
        st.Action = kActionChange;
        runForm(updateProblem);
    }
    EXPECT_EQ(rulecases::storedAsGiven(st.QVLOG, c, clock.currentYear()), c.stored);
    EXPECT_EQ(rulecases::rulesBroken(st.QVLOG), "");
    if (c.terminalNoDate) {
        EXPECT_TRUE(rulecases::storedWithNoDate(st.QVLOG, c)) << "the date picture reads it as no date";
    } else if (c.untouched) {
        EXPECT_TRUE(rulecases::asBefore(st.QVLOG, c)) << "a refusal writes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(RuleCases, TerminalRuleCases, ::testing::ValuesIn(rulecases::cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
}  // namespace qv::testing
