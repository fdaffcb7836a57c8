// The update-form engine: one record on a screen, edited field by field in
// the accept cycle every menu, list and form runs (screen/accept_cycle.h),
// then added, changed or deleted in its file through the record-update
// service (data/record_update.h), which holds, reads again and compares
// before it writes.
//
// A caller loads the record buffer (for a change or delete: reads the record
// so that it is also the file's current record), sets Action and runs the
// form. kActionAdd adds, kActionChange changes, kActionDelete deletes,
// kActionAddReserved completes a record the caller has just added to reserve
// its key (written as a change, shown as an add). The form returns
// kActionDone when the operation was carried out and leaves Action as it was
// (kActionAddReserved reads back as kActionAdd) when the operator gave up.
//
// The form reacts to the service's outcome: another station's change shows
// that version with "CHANGED BY ANOTHER STATION" and the operator completes
// again; a duplicate key puts its text on the message line; a failure (a full
// disk, an error) goes to FormCalls::stop and, when the operator goes on, the
// form is edited again with the operator's values.
//
//   constexpr forms::FieldRule kRules[] = {{2, priorityRule}};
//   constexpr forms::FormDecl kForm{.screen = kScreen, .writeField = 4, .bind = bindFields,
//                                   .rules = kRules, .messageDisplay = 1};
//   forms::Form(kForm, screen, file, action, message, calls).run();
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/action.h"
#include "base/fixed_text.h"
#include "data/record_file.h"
#include "data/record_update.h"
#include "screen/accept_cycle.h"
#include "screen/screen.h"

namespace qv::forms {

class Form;

// What the form needs from the program around it.
class FormCalls {
public:
    virtual ~FormCalls() = default;
    // A write, or the read with hold before it, failed for a reason other
    // than a duplicate key: tells the operator, who may end the program here
    // (the call does not return). The failed file's error code comes with
    // the text: a hold wait the operator ended (data::kEndedWhileWaiting)
    // asks for the program's end.
    virtual void stop(int errorCode, std::string_view errorText) = 0;
    // A write failed midway and what it wrote could not be taken back: the
    // change may be in the file or not. Tells the operator so, and that the
    // data folder should be checked.
    virtual void stopUncertain(int errorCode, std::string_view errorText) { stop(errorCode, errorText); }
};

// What the operator is told of a change that may or may not be written.
inline constexpr std::string_view kMayBeWritten = "MAY HAVE BEEN WRITTEN: RUN QVTOOL CHECK";

// A data field's rule, run when the field completes (also in a completion
// pass) or when a hot key without a call ends it (a look-up key: the rule
// sees it as the screen's last key). Reject makes the form beep and select
// the field again; a rule that wants a message sets it first
// (Form::setMessage). Selected: the rule has selected a field itself.
enum class Verdict : std::uint8_t { Pass, Reject, Selected };
struct FieldRule {
    int field = 0;
    Verdict (*check)(Form& form) = nullptr;
};

// A key that runs another procedure from any field: the current field is
// taken from the screen, Action is kept across the call, and the same field
// is edited again afterwards. A hot key without a call only ends the field,
// whose rule then acts on it.
struct HotKey {
    Key key = kNoKey;
    void (*call)(Form& form) = nullptr;
};

struct FormDecl {
    const ScreenDecl& screen;
    // The write field; the delete confirmation is the field after it. Field 1
    // is the control field, fields 2 up to the write field hold the data.
    int writeField = 0;
    // Binds the screen's fields to the record buffer (the screen is open).
    void (*bind)(Form& form) = nullptr;
    std::span<const FieldRule> rules{};
    std::span<const HotKey> hotKeys{};
    // Display field showing Message (0: none), and any other display-only
    // values, refreshed before each accept but while a completion pass moves on.
    int messageDisplay = 0;
    void (*refresh)(Form& form) = nullptr;
    // After a successful write: true keeps the form open on a record the
    // hook has set up (the buffer, and what a completion does with it:
    // Form::changeRecordRead or Form::addAsNew), false ends it.
    bool (*afterWrite)(Form& form) = nullptr;
};

inline constexpr std::string_view kChangedByAnother = "CHANGED BY ANOTHER STATION";

class Form final : private CycleSteps {
public:
    Form(const FormDecl& decl, Screen& screen, data::RecordFile& file, Action& action, FixedText<30>& message,
         FormCalls& calls)
        : decl_(decl), screen_(screen), file_(file), action_(action), message_(message), calls_(calls) {}
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // Opens the screen, runs the field loop until the form ends, and closes it.
    void run();

    Screen& screen() { return screen_; }
    data::RecordFile& file() { return file_; }
    FormCalls& calls() { return calls_; }
    Action action() const { return action_; }
    void setAction(Action a) { action_ = a; }

    // What a completion writes. The form opens with what Action asks; a
    // form whose record is chosen on the form itself says so here.
    // The buffer holds the file's current record, just read (or no record,
    // after get(0)): it is the new reference image, Action becomes
    // kActionChange, and a completion changes that record (adds it, when
    // there was none or it is gone by then). Every field is displayed again.
    void changeRecordRead();
    // A completion adds the buffer as a new record (Action kActionAdd).
    void addAsNew();
    // The operation a completion performs.
    data::Operation operation() const { return operation_; }
    // The record a completion changes or deletes (0: none, or an add).
    data::RecordNumber recordRead() const { return operation_ == data::Operation::Add ? 0 : record_; }
    // The image the write compares the file's record with.
    const data::RecordImage& reference() const { return reference_; }
    std::string_view message() const { return message_.view(); }
    void setMessage(std::string_view text) { message_ = text; }

private:
    const FieldRule* ruleOf(int field) const;
    const HotKey* hotKeyOf(Key k) const;
    void refresh();
    // The form's steps in the accept cycle.
    void beforeAccept(Screen& screen) override;
    bool isProcedureKey(Key k) const override;
    void runProcedure(Key k) override;
    void accepted(Key k) override;
    Turn completed(int field, Key k) override;
    Turn writeStep();
    // Back to editing at the first data field after the write was refused.
    Turn refused(std::string_view text);

    const FormDecl& decl_;
    Screen& screen_;
    data::RecordFile& file_;
    Action& action_;
    FixedText<30>& message_;
    FormCalls& calls_;

    data::Operation operation_ = data::Operation::Add;
    data::RecordNumber record_ = 0;
    data::RecordImage reference_;
};

// A text without its surrounding blanks, centred in `width` columns:
// ceil((width - length) / 2) blanks before it.
std::string centredText(std::string_view text, int width);

}  // namespace qv::forms
