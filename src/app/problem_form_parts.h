// What the three problem forms share: the framed window with its labels,
// where each value of the problem sits, the look-ups into the code tables
// and the log, and the hot keys that run another procedure.
//
// The window is 19 rows by 80 columns at screen row 5: a double box over
// rows 1 to 18 with a line across row 5, and a shadow along row 19.
// Positions below are the window's.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "data/kept_record.h"
#include "forms/form.h"
#include "app/station_form.h"
#include "screen/screen_decl.h"

namespace qv {

struct At {
    int row, col;
};

inline constexpr At kNumberAt{2, 14};
inline constexpr At kOpenDateAt{2, 33};
inline constexpr At kCloseDateAt{2, 49};
inline constexpr At kDeptAt{2, 64};
inline constexpr At kStatusAt{3, 11};
inline constexpr At kPriorityAt{3, 18};
inline constexpr At kAssignToAt{3, 32};
inline constexpr At kUserAt{3, 64};
inline constexpr At kDescriptionAt{4, 24};
inline constexpr At kReqdCompDateAt{4, 71};
inline constexpr At kTimeOpenedAt{5, 70};
inline constexpr At kProblemTextAt{6, 3};
inline constexpr int kProblemTextRows = 12, kProblemTextCols = 76;

inline constexpr int kProblemFormRows = 19, kProblemFormRow = 5;
// The bottom edge of the box, where the footers stand.
inline constexpr int kFooterRow = 18;

// The box, its dividing line, its shadow, the title on the top edge and the
// labels, all in one colour.
constexpr std::array<Paint, 16> problemFrame(std::string_view title, Attr a) {
    return {paintBox(1, 1, 18, 80, kDoubleBox, a, true),
            paintSeparator(5, 1, 80, kSingleInDouble, a),
            paintShadow(19, 3, 1, 78),
            paintText(1, 2, title, a),
            paintText(2, 3, "Problem #:", a),
            paintText(2, 22, "Open date:", a),
            paintText(2, 42, "Close:", a),
            paintText(2, 58, "Dept:", a),
            paintText(3, 3, "Status:", a),
            paintText(3, 13, "Pri:", a),
            paintText(3, 21, "Assign To:", a),
            paintText(3, 48, "User Reporting:", a),
            paintText(4, 3, "Problem Description:", a),
            paintText(4, 55, "Reqd Comp Date:", a),
            paintText(5, 57, "[Time Opened", a),
            paintText(5, 78, "]", a)};
}

constexpr FieldDecl goingBackTo(FieldDecl d, int field) {
    d.backTo = field;
    return d;
}

// ---- look-ups ----
// Each copies the form's value into the list's file, positions that file on
// it and opens the list in select mode with Action kept around the call.
// True when the operator chose a record; the value is then copied back.
bool lookUpDepartment(forms::Form& f);
bool lookUpPriority(forms::Form& f);
bool lookUpAssignee(forms::Form& f);

// The problem list, opened at the number typed. True when the operator
// chose a problem: the log's buffer and current record are then that
// problem. Otherwise the buffer, memo and current record are as they were
// before the list opened (the number typed included).
bool lookUpProblem(forms::Form& f);

// A look-up key on a field without a look-up: refused, so it never moves
// the form on to its write.
forms::Verdict noLookUp(forms::Form& f);

// Whether the buffer's number belongs to another problem; sets the message.
bool numberTaken(forms::Form& f);

// ---- hot keys ----
// The memo printout and the command shell, with the record buffer and memo
// kept as they were around the call.
void printMemo(forms::Form& f);
void commandShell(forms::Form& f);
// F7, which no screen uses otherwise: the history of the problem whose
// number the form shows, in a window that scrolls; Esc closes it. With no
// number on the form (0) it only beeps.
inline constexpr Key kHistoryKey = kF1 + 6;
void showProblemHistory(forms::Form& f);

// Runs another procedure over the form; afterwards the log's record buffer,
// memo and current record are as they were.
template <class Run>
void keepingRecord(forms::Form& f, Run&& run) {
    data::keepingRecord(stationOf(f).QVLOG, std::forward<Run>(run));
}

inline constexpr std::string_view kNumberExists = "CREATES DUPLICATE ENTRY";

}  // namespace qv
