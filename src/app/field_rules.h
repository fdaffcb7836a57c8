// The problem service's field rules (problems/rules.h) as the terminal's
// forms take them: each field's picture and entry options come from its
// rule, and so do the checks its form runs when the field completes (a
// level from 1 to 10, a number in range, a date that is a real one). The
// keyboard types only what the rules' character rule allows (isTypable).
//
//   constexpr const problems::FieldRule& kDescription = logRule("description");
//   entryField(8, 24, pictureOf(kDescription), textOptions(kDescription), ...)
#pragma once

#include "base/picture.h"
#include "forms/form.h"
#include "problems/rules.h"
#include "screen/screen_decl.h"

namespace qv {

constexpr const problems::FieldRule& logRule(std::string_view name) {
    return problems::rule(problems::Table::Log, name);
}

// The picture a field is typed and shown through.
constexpr const Picture& pictureOf(const problems::FieldRule& r) {
    switch (r.kind) {
        case problems::Kind::Date: return kDatePicture;
        case problems::Kind::Time: return kTimePicture;
        case problems::Kind::Number: return r.width > 3 ? kProblemNumberPicture : kTwoDigitPicture;
        case problems::Kind::Text:
        case problems::Kind::Memo: break;
    }
    switch (r.width) {
        case 1: return kText1Picture;
        case 15: return kText15Picture;
        case 25: return kText25Picture;
        default: return kText30Picture;
    }
}

// A text field's entry options: required, upper case and left-justified as
// its rule says; every one completes when typing passes its end.
constexpr unsigned textOptions(const problems::FieldRule& r) {
    return (r.required ? kRequired : 0u) | (r.upper ? kUpperCase : 0u) | (r.leftJustify ? kLeftJustify : 0u) |
           kAutoAdvance;
}

// Whether a number lies in its rule's range.
constexpr bool inRange(const problems::FieldRule& r, std::int64_t v) { return v >= r.min && v <= r.max; }


}  // namespace qv
