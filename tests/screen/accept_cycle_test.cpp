// The accept cycle menus, lists and forms share: what ends it, a key that
// runs another procedure from a field, and Ctrl-Enter's completion pass,
// except in a field that takes Ctrl-Enter as its own key.
#include <utility>
#include <vector>

#include "screen/accept_cycle.h"
#include "screen_fixture.h"

namespace qv::testing {
namespace {

const FieldDecl kFields[] = {
    controlField(1, 1),               // 1
    entryField(2, 1, kText1Picture),  // 2
    entryField(3, 1, kText1Picture),  // 3
    controlField(4, 1),               // 4
};
const ScreenDecl kScreen{.rows = 5, .cols = 20, .fields = kFields};

// Records the cycle's calls; field 4 ends it.
class Steps final : public CycleSteps {
public:
    Steps(Screen& screen, Action& action) : screen_(screen), action_(action) {}
    std::vector<std::pair<int, Key>> completions;
    std::vector<Key> accepts;
    // Per procedure key run: field 3's variable then.
    std::vector<char> procedures;
    FixedText<1> second, third;

    void beforeAccept(Screen& screen) override { screen.alert(kF10); }
    bool isProcedureKey(Key k) const override { return k == kF10; }
    void runProcedure(Key) override {
        procedures.push_back(third.view()[0]);
        action_ = kActionDelete;  // the procedure's own use of Action
    }
    void accepted(Key k) override { accepts.push_back(k); }
    Turn completed(int field, Key k) override {
        completions.emplace_back(field, k);
        return field == 4 ? Turn::End : Turn::Again;
    }

private:
    Screen& screen_;
    Action& action_;
};

class AcceptCycleTest : public ScreenTest {
protected:
    Action action = kActionChange;
    Steps steps{screen, action};

    void run(std::initializer_list<Key> keys, CycleRules rules = {}) {
        auto opened = screen.open(kScreen);
        screen.bind(2, steps.second);
        screen.bind(3, steps.third);
        term.keys(keys);
        runAcceptCycle(screen, steps, rules);
    }
};

TEST_F(AcceptCycleTest, CtrlEscAnywhereAndEscOnTheFirstFieldEndIt) {
    const struct {
        std::initializer_list<Key> keys;
        std::vector<std::pair<int, Key>> completions;
    } cases[] = {
        {{kCtrlEsc}, {{1, kNoKey}}},
        {{'A', kEnter, kCtrlEsc}, {{1, kNoKey}, {2, kEnter}}},
        // Esc in field 2 with nothing to undo goes back to field 1, which
        // leaves the screen.
        {{kEsc}, {{1, kNoKey}}},
    };
    for (const auto& c : cases) {
        steps.completions.clear();
        run(c.keys);
        EXPECT_EQ(steps.completions, c.completions);
    }
}

TEST_F(AcceptCycleTest, AProcedureKeyTakesTheFieldKeepsActionAndEditsTheFieldAgain) {
    run({kEnter, 'X', kF10, 'Y', kEnter}, {.keptAction = &action});
    EXPECT_EQ(steps.procedures, std::vector<char>{'X'});  // typed, and taken before the call
    EXPECT_EQ(action, kActionChange);
    // Field 3 is edited again (Y, Enter) before field 4 ends the cycle.
    EXPECT_EQ(steps.completions, (std::vector<std::pair<int, Key>>{{1, kNoKey}, {2, kEnter}, {3, kEnter}, {4, kNoKey}}));
    EXPECT_EQ(steps.accepts, (std::vector<Key>{kNoKey, kEnter, kEnter, kNoKey}));
}

TEST_F(AcceptCycleTest, CtrlEnterCompletesFromItsFieldUnlessTheFieldOwnsIt) {
    run({'A', kCtrlEnter});
    EXPECT_EQ(steps.second.view(), "A");
    EXPECT_EQ(steps.completions, (std::vector<std::pair<int, Key>>{{1, kNoKey}, {2, kNoKey}, {3, kNoKey}, {4, kNoKey}}));

    steps.completions.clear();
    run({kCtrlEnter, kEnter}, {.ownsCtrlEnter = 2});
    EXPECT_EQ(steps.completions,
              (std::vector<std::pair<int, Key>>{{1, kNoKey}, {2, kCtrlEnter}, {3, kEnter}, {4, kNoKey}}));
}

}  // namespace
}  // namespace qv::testing
