// The update-form engine: opening, the field loop and the write step.
#include "forms/form.h"

#include <algorithm>

namespace qv::forms {
namespace {

constexpr int kFirstDataField = 2;
constexpr std::int16_t kAdd = 1, kChange = 2, kDelete = 3, kAddReserved = 5;
constexpr int kRecordNotFound = 35, kDuplicateKey = 40;

std::string_view messageFor(std::int16_t action) {
    switch (action) {
        case kAdd: return "Record will be Added";
        case kChange: return "Record will be Changed";
        case kDelete: return "Press Enter to Delete";
        default: return {};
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
    if (action_ == kAddReserved) {
        formAction_ = kChange;
        action_ = kAdd;
    } else {
        formAction_ = action_;
    }
    screen_.displayFields();
    recordPointer_ = formAction_ == kAdd ? 0 : file_.pointer();

    for (;;) {
        message_ = centredText(message_.view(), int(message_.size()));
        // A completion pass moving forwards refreshes nothing on its way.
        const bool passing = screen_.currentField() > 1 && screen_.lastKey() == kNoKey &&
                             screen_.nextField() > screen_.currentField();
        if (!passing) refresh();
        screen_.clearAlerts();
        screen_.alert(kCtrlEnter);
        screen_.alert(kCtrlEsc);
        for (const HotKey& h : decl_.hotKeys) screen_.alert(h.key);
        screen_.accept();
        const int field = screen_.currentField();
        const Key k = screen_.lastKey();

        if (const HotKey* h = hotKeyOf(k); h && h->call) {
            screen_.takeField(field);
            const std::int16_t saved = action_;
            h->call(*this);
            action_ = saved;
            screen_.selectCurrent();
            continue;
        }
        if (k == kCtrlEsc) return;
        if (std::string_view m = messageFor(action_); !m.empty()) message_ = m;
        if (k == kCtrlEnter) {
            screen_.takeFields();
            screen_.selectCurrent();
            screen_.startCompletion();
            continue;
        }
        if (dispatch(field, k) == Step::End) return;
    }
}

Form::Step Form::dispatch(int field, Key k) {
    if (field == 1) {
        if (k == kEsc) return Step::End;
        if (action_ == kDelete) screen_.select(decl_.writeField + 1);
        return Step::Edit;
    }
    if (field == decl_.writeField) return writeStep();
    if (field == decl_.writeField + 1) {
        // Enter, or Ctrl-Enter (which reaches here as the completion pass it
        // starts), confirms the deletion.
        if (k == kEnter || k == kCtrlEnter || k == kNoKey)
            screen_.select(decl_.writeField);
        else
            screen_.beep();
        return Step::Edit;
    }
    if (field >= kFirstDataField && field < decl_.writeField) {
        const FieldRule* r = ruleOf(field);
        if (r && r->check && r->check(*this) == Verdict::Reject) {
            screen_.beep();
            screen_.select(field);
        }
    }
    return Step::Edit;
}

Form::Step Form::refused(std::string_view text) {
    message_ = text;
    screen_.select(kFirstDataField);
    return Step::Edit;
}

Form::Step Form::writeStep() {
    // A rewrite (a change, a delete, or the completion of a reserved record,
    // which other stations may have opened from their lists meanwhile) is
    // checked against the record as the form started from it.
    if (formAction_ == kChange || formAction_ == kDelete) {
        const data::RecordImage edited = file_.image();
        file_.hold();
        file_.get(recordPointer_);
        if (file_.errorCode() == kRecordNotFound) {
            file_.release();
            if (formAction_ == kDelete) {  // gone already, as the operator wanted
                action_ = 0;
                return Step::End;
            }
            formAction_ = kAdd;  // another station deleted it: add it anew
        } else if (file_.errorCode() != 0) {
            const int code = file_.errorCode();
            const std::string text = file_.error();
            file_.release();
            file_.setImage(edited);
            calls_.stop(code, text);
            return refused(text);
        } else if (file_.image() != reference_) {
            message_ = kChangedByAnother;
            screen_.select(kFirstDataField);
            screen_.beep();
            file_.release();
            reference_ = file_.image();
            screen_.displayFields();
            return Step::Edit;
        }
        file_.setImage(edited);
    }
    switch (formAction_) {
        case kAdd: file_.add(); break;
        case kChange: file_.put(); break;
        case kDelete: file_.remove(); break;
        default: return Step::End;
    }
    if (file_.errorCode() == kDuplicateKey) {
        // A value refused as a duplicate beeps, as every refused value does.
        const std::string text = file_.error();
        if (formAction_ == kChange) file_.release();
        screen_.beep();
        return refused(text);
    }
    if (file_.errorCode() != 0) {
        // Nothing was written: the operator is told, and may correct the
        // record, complete again or give up.
        const int code = file_.errorCode();
        const std::string text = file_.error();
        file_.release();
        calls_.stop(code, text);
        return refused(text);
    }
    action_ = 0;
    if (decl_.afterWrite && decl_.afterWrite(*this)) {
        screen_.displayFields();
        return Step::Edit;
    }
    return Step::End;
}

}  // namespace qv::forms
