// The rules table against the files it describes: every rule names a field
// its table's file has, of the width the rule gives, and every number's
// range fits the field's digits; the character rule is the keyboard's.
#include <gtest/gtest.h>

#include "data/declarations.h"
#include "data/record_codec.h"
#include "problems/tables.h"
#include "screen/keys.h"

namespace qv::problems {
namespace {

TEST(ProblemRules, EveryRuleFitsItsField) {
    for (Table t : {Table::Log, Table::Dept, Table::Pri, Table::Assign}) {
        const data::FileDecl& d = fileOf(t);
        ASSERT_FALSE(rulesOf(t).empty()) << d.name;
        for (const FieldRule& r : rulesOf(t)) {
            SCOPED_TRACE(std::string(d.name) + " " + std::string(r.name));
            EXPECT_EQ(&rule(t, r.name), &r) << "one rule a name";
            if (r.kind == Kind::Memo) {
                EXPECT_EQ(r.field, d.memoName);
                EXPECT_EQ(r.lines, d.memoLines);
                EXPECT_EQ(r.width, d.memoLineLength);
                continue;
            }
            const int i = data::findField(d, r.field);
            ASSERT_GE(i, 0);
            const data::FieldDecl& f = d.fields[std::size_t(i)];
            switch (r.kind) {
                case Kind::Text:
                case Kind::Time: EXPECT_EQ(f.size, r.width); break;
                case Kind::Number:
                    EXPECT_EQ(f.type, data::FieldType::Decimal);
                    EXPECT_LE(r.max, data::decimalLimit(f));
                    EXPECT_GE(r.min, 1) << "no number of a record is 0 or below";
                    break;
                case Kind::Date: EXPECT_EQ(f.type, data::FieldType::Date); break;
                case Kind::Memo: break;
            }
        }
    }
}

TEST(ProblemRules, TheCharacterRuleIsWhatTheKeyboardTypes) {
    for (int b = 0; b < 256; ++b) EXPECT_EQ(typable(std::uint8_t(b)), isPrintable(Key(b))) << b;
    EXPECT_FALSE(typable(0x01));
    EXPECT_FALSE(typable(0x1B));
    EXPECT_FALSE(typable(0x7F));
    EXPECT_TRUE(typable(0xDB));
}

}  // namespace
}  // namespace qv::problems
