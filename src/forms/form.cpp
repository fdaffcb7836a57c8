// The update-form engine: opening, its steps in the accept cycle and the
// write step.
#include "forms/form.h"

#include <algorithm>

namespace qv::forms {
namespace {

constexpr int kFirstDataField = 2;

std::string_view messageFor(Action action) {
    switch (action) {
        case kActionAdd: return "Record will be Added";
        case kActionChange: return "Record will be Changed";
        case kActionDelete: return "Press Enter to Delete";
        default: return {};
    }
}

data::Operation operationFor(Action action) {
    switch (action) {
        case kActionChange: return data::Operation::Change;
        case kActionDelete: return data::Operation::Delete;
        case kActionAddReserved: return data::Operation::CompleteReserved;
        default: return data::Operation::Add;
    }
}

}  // namespace

std::string centredText(std::string_view text, int width) {
    std::size_t first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    text = text.substr(0, std::size_t(width));
    std::string out(std::size_t((width - int(text.size()) + 1) / 2), ' ');
    out.append(text);
    out.resize(std::size_t(width), ' ');
    return out;
}

const FieldRule* Form::ruleOf(int field) const {
    auto r = std::find_if(decl_.rules.begin(), decl_.rules.end(), [field](const FieldRule& x) { return x.field == field; });
    return r == decl_.rules.end() ? nullptr : &*r;
}

const HotKey* Form::hotKeyOf(Key k) const {
    auto h = std::find_if(decl_.hotKeys.begin(), decl_.hotKeys.end(), [k](const HotKey& x) { return x.key == k; });
    return h == decl_.hotKeys.end() ? nullptr : &*h;
}

void Form::refresh() {
    if (decl_.messageDisplay > 0) screen_.setDisplay(decl_.messageDisplay, message_.view());
    if (decl_.refresh) decl_.refresh(*this);
}

void Form::run() {
    auto opened = screen_.open(decl_.screen);
    screen_.hideCursor();
    if (decl_.bind) decl_.bind(*this);
    reference_ = file_.image();
    operation_ = operationFor(action_);
    if (action_ == kActionAddReserved) action_ = kActionAdd;
    screen_.displayFields();
    record_ = operation_ == data::Operation::Add ? 0 : file_.pointer();
    runAcceptCycle(screen_, *this, {.keptAction = &action_});
}

void Form::beforeAccept(Screen& screen) {
    message_ = centredText(message_.view(), int(message_.size()));
    // A completion pass moving forwards refreshes nothing on its way.
    const bool passing =
        screen.currentField() > 1 && screen.lastKey() == kNoKey && screen.nextField() > screen.currentField();
    if (!passing) refresh();
    for (const HotKey& h : decl_.hotKeys) screen.alert(h.key);
}

bool Form::isProcedureKey(Key k) const {
    const HotKey* h = hotKeyOf(k);
    return h && h->call;
}

void Form::runProcedure(Key k) { hotKeyOf(k)->call(*this); }

void Form::accepted(Key) {
    if (std::string_view m = messageFor(action_); !m.empty()) message_ = m;
}

Turn Form::completed(int field, Key k) {
    if (field == 1) {
        if (action_ == kActionDelete) screen_.select(decl_.writeField + 1);
        return Turn::Again;
    }
    if (field == decl_.writeField) return writeStep();
    if (field == decl_.writeField + 1) {
        // Enter, or Ctrl-Enter (which reaches here as the completion pass it
        // starts), confirms the deletion.
        if (k == kEnter || k == kCtrlEnter || k == kNoKey)
            screen_.select(decl_.writeField);
        else
            screen_.beep();
        return Turn::Again;
    }
    if (field >= kFirstDataField && field < decl_.writeField) {
        const FieldRule* r = ruleOf(field);
        if (r && r->check && r->check(*this) == Verdict::Reject) {
            screen_.beep();
            screen_.select(field);
        }
    }
    return Turn::Again;
}

Turn Form::refused(std::string_view text) {
    message_ = text;
    screen_.select(kFirstDataField);
    return Turn::Again;
}

void Form::changeRecordRead() {
    reference_ = file_.image();
    record_ = file_.pointer();
    operation_ = data::Operation::Change;
    action_ = kActionChange;
    screen_.displayFields();
}

void Form::addAsNew() {
    record_ = 0;
    operation_ = data::Operation::Add;
    action_ = kActionAdd;
}

Turn Form::writeStep() {
    const data::UpdateResult r = data::updateRecord(
        file_, {.operation = operation_, .record = record_, .reference = reference_, .values = file_.image()});
    switch (r.outcome) {
        case data::Outcome::Written: break;
        case data::Outcome::DeletedMeanwhile:
            // A delete found done ends the form as the operator wanted; a
            // change was added anew.
            if (operation_ == data::Operation::Delete) {
                action_ = kActionDone;
                return Turn::End;
            }
            break;
        case data::Outcome::ChangedByAnother:
            // The other station's version, now in the buffer, is shown and
            // becomes the reference; the operator completes again.
            message_ = kChangedByAnother;
            screen_.select(kFirstDataField);
            screen_.beep();
            reference_ = r.image;
            record_ = r.record;
            screen_.displayFields();
            return Turn::Again;
        case data::Outcome::DuplicateKey:
            // A value refused as a duplicate beeps, as every refused value does.
            screen_.beep();
            return refused(r.text);
        case data::Outcome::Unknown:
            // Perhaps written: the operator is told to check. Completing
            // again is safe: a change that landed shows as another
            // station's, an add that landed as a duplicate number.
            calls_.stopUncertain(r.code, r.text);
            return refused(kMayBeWritten);
        case data::Outcome::Failed:
        case data::Outcome::WaitEnded:
            // Nothing was written: the operator is told, and may correct the
            // record, complete again or give up.
            calls_.stop(r.code, r.text);
            return refused(r.text);
    }
    action_ = kActionDone;
    if (decl_.afterWrite && decl_.afterWrite(*this)) {
        screen_.displayFields();
        return Turn::Again;
    }
    return Turn::End;
}

}  // namespace qv::forms
