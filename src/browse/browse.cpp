// The browse engine: the page of rows and the routines that fill it from the
// file, adds with reserved numbers, the locator, and the browse's steps in
// the accept cycle (the control fields and the list's keys).
#include "browse/browse.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "browse/page_table.h"
#include "data/numbering.h"
#include "data/record_codec.h"
#include "data/record_update.h"
#include "screen/accept_cycle.h"

namespace qv::browse {
namespace {

using data::RecordNumber;

const data::FieldDecl& namedField(const data::FileDecl& file, std::string_view name) {
    int i = data::findField(file, name);
    if (i < 0)
        throw std::logic_error("browse: " + std::string(file.name) + " has no field " + std::string(name));
    return file.fields[std::size_t(i)];
}

const FieldDecl& listDecl(const ScreenDecl& screen) {
    if (screen.fields.size() < std::size_t(kList) || screen.fields[kList - 1].kind != FieldKind::Point)
        throw std::logic_error("browse: field 3 of the screen is not a list");
    return screen.fields[kList - 1];
}

data::Key checkedKey(const data::FileDecl& fd, data::Key key) {
    if (key.number < 1 || std::size_t(key.number) > fd.keys.size())
        throw std::logic_error("browse: " + std::string(fd.name) + " has no key " + std::to_string(key.number));
    return key;
}

pager::LocatorKind locatorKind(LocatorType t) {
    switch (t) {
        case LocatorType::Text: return pager::LocatorKind::Text;
        case LocatorType::Number: return pager::LocatorKind::Number;
        case LocatorType::Date: return pager::LocatorKind::Date;
        case LocatorType::None: break;
    }
    return pager::LocatorKind::None;
}

// The locator takes characters 32 to 254; every other key but Backspace
// empties it.
bool isLocatorCharacter(Key k) { return k >= 32 && k <= 254 && k != 127; }
bool isTyping(Key k) { return isLocatorCharacter(k) || k == kBackspace; }

class Browse final : private CycleSteps {
public:
    Browse(Screen& screen, BrowseFile file, const BrowseDecl& decl, Action& action, const BrowseCalls& calls)
        : scr_(screen), file_(file.file), record_(file.record), decl_(decl), action_(action), calls_(calls),
          list_(listDecl(decl.screen)), rows_(std::max(list_.rows, 1)),
          order_(file.file, file.record, checkedKey(file.file.decl(), decl.key)),
          page_(order_, rows_, [this] { return copyRecord(); }) {
        const data::FileDecl& fd = file_.decl();
        keyField_ = &order_.field();
        for (std::string_view name : decl.columns) columns_.push_back(&namedField(fd, name));
        if (decl.reserve.key.number != 0) {
            reserveField_ = &namedField(fd, decl.reserve.field);
            if (reserveField_->type != data::FieldType::Decimal)
                throw std::logic_error("browse: the reserved field " + std::string(decl.reserve.field) +
                                       " is not a number");
            if (std::size_t(decl.reserve.key.number) > fd.keys.size() ||
                &fd.keyField(std::size_t(decl.reserve.key.number - 1)) != reserveField_)
                throw std::logic_error("browse: the reserved field " + std::string(decl.reserve.field) +
                                       " is not the reservation key's field");
        }
        identityField_ = reserveField_ ? reserveField_ : keyField_;
        if (decl.columns.size() > decl.screen.displays.size())
            throw std::logic_error("browse: the screen has fewer display fields than columns");
        if (hasLocator() && (decl.locator.display <= int(decl.columns.size()) ||
                             decl.locator.display > int(decl.screen.displays.size())))
            throw std::logic_error("browse: the locator's display field is not one after the columns");
        if (decl.hasForm && !calls.form) throw std::logic_error("browse: a browse with a form needs the form");
    }

    void run();

private:
    bool hasLocator() const { return decl_.locator.type != LocatorType::None; }
    bool selectMode() const { return savedAction_ == kActionSelect; }
    Rect listArea() const { return {list_.row, list_.col, rows_, list_.cols}; }

    // ---- the record buffer and the rows
    PageRow copyRecord() const;
    void setKey(const Value& v);
    void showRow(int listRow, const PageRow& row);
    void showBar() { scr_.displayField(kList); }

    // ---- routines
    void fillForward();
    void fillBackward();
    void firstPage();
    void lastPage();
    void fillFromStart();
    void refreshFromFirstRow();
    void showPage();
    bool hasRow() const { return barRow_ >= 1 && barRow_ <= page_.count(); }
    bool readHighlighted();
    void callForm(Action request);
    void report(int code, std::string_view text);

    // ---- adding
    bool reserveNumber();
    // `tell`: a failure is reported to the operator.
    void giveUpReservation(RecordNumber reserved, const data::RecordImage& blank, bool tell);
    void addRecord();
    void addToEmptyFile();

    // ---- keys
    void locator(Key k);
    void searchLocator();
    void showLocator();
    Turn dispatch(Key k);
    void hotKey(Key k);

    // ---- the browse's steps in the accept cycle
    void beforeAccept(Screen& screen) override;
    bool isProcedureKey(Key k) const override;
    void runProcedure(Key k) override { hotKey(k); }
    Turn completed(int field, Key k) override;

    Screen& scr_;
    data::RecordFile& file_;
    void* record_;
    const BrowseDecl& decl_;
    Action& action_;
    const BrowseCalls& calls_;
    const FieldDecl& list_;
    const int rows_;
    const data::FieldDecl* keyField_ = nullptr;
    const data::FieldDecl* reserveField_ = nullptr;
    // The numbered field where the file has one (each record's number is its
    // own), else the key's field.
    const data::FieldDecl* identityField_ = nullptr;
    std::vector<const data::FieldDecl*> columns_;

    pager::KeyOrder order_;
    PageTable page_;
    std::uint8_t barRow_ = 1;
    RecordNumber startPointer_ = 0;
    std::string locatorText_;
    int locatorLength_ = 0;
    bool emptyFile_ = false;  // the file stayed empty after an attempt to add: the browse ends
    Action savedAction_ = kActionDone;
};

// ---- the record buffer and the rows ----

using pager::fieldValue;

PageRow Browse::copyRecord() const {
    PageRow row;
    for (const data::FieldDecl* fd : columns_) row.columns.push_back(fieldValue(*fd, record_));
    row.identity = fieldValue(*identityField_, record_);
    row.at = order_.entry();
    return row;
}

void Browse::setKey(const Value& v) { order_.setValue(v); }

void Browse::showRow(int listRow, const PageRow& row) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i]->type == data::FieldType::String)
            scr_.setDisplay(int(i) + 1, row.columns[i].text, listRow);
        else
            scr_.setDisplay(int(i) + 1, row.columns[i].number, listRow);
    }
}

// ---- routines ----

// More rows at the end of the page; a page started empty that reaches the
// end of the order first (it starts within the last page) is the last page.
void Browse::fillForward() {
    if (page_.empty()) {
        if (!page_.pageFromHere()) scr_.blankArea(listArea());
        return showPage();
    }
    page_.fillForward();
    showPage();
}

void Browse::fillBackward() {
    page_.fillBackward();
    showPage();
}

void Browse::firstPage() {
    scr_.blankArea(listArea());
    page_.firstPage();
    barRow_ = 1;
    showPage();
}

void Browse::lastPage() {
    const std::uint8_t bar = barRow_;
    scr_.blankArea(listArea());
    page_.lastPage();
    barRow_ = bar;
    showPage();
}

// A page from the record at startPointer_ (the key value is in the buffer);
// with none, from the first record at or after the buffer's key value.
void Browse::fillFromStart() {
    order_.toEntry({order_.value(), startPointer_});
    if (startPointer_ == 0 && order_.next() == pager::Read::Found) {
        startPointer_ = file_.pointer();
        order_.stepBack();
    }
    page_.clear();
    fillForward();
}

void Browse::refreshFromFirstRow() {
    if (page_.empty()) return firstPage();
    order_.toEntry(page_.first().at);
    page_.clear();
    fillForward();
}

void Browse::showPage() {
    std::uint8_t bar = barRow_;
    for (int n = 1; n <= page_.count(); ++n) {
        showRow(n, page_.at(n));
        if (startPointer_ != 0 && page_.at(n).at.pointer == startPointer_) bar = std::uint8_t(n);
    }
    const Rect area = listArea();
    if (page_.count() < rows_)
        scr_.blankArea({area.row + page_.count(), area.col, rows_ - page_.count(), area.cols});
    barRow_ = bar;
    startPointer_ = 0;
    file_.clear();
    showBar();
}

// The row's record, read again by its record number. When another station
// deleted it and an add has since put another record in its slot, the row is
// gone as much as if the slot stood empty: the read counts as failed and the
// buffer is left as it was.
bool Browse::readHighlighted() {
    const PageRow& row = page_.at(barRow_);
    const data::RecordImage before = file_.image();
    file_.get(row.at.pointer);
    if (file_.errorCode() != 0) return false;
    if (fieldValue(*identityField_, record_) == row.identity) return true;
    file_.setImage(before);
    return false;
}

void Browse::report(int code, std::string_view text) {
    if (calls_.failed) calls_.failed(code, text);
}

void Browse::callForm(Action request) {
    action_ = request;
    calls_.form();
}

// ---- adding ----

// Adds a record holding the next number (the highest + 1, or the next free
// number that fits), so that no other station can take it while the form is
// open. An add refused because another station took that number meanwhile
// is tried again with a new proposal; a proposal equal to the one just
// refused (a key order that contradicts its own duplicate check) ends the
// attempt instead of retrying without end, as does a file with no number
// left. Any other failure is reported. False when nothing was reserved.
bool Browse::reserveNumber() {
    const data::FieldDecl& field = *reserveField_;
    std::int64_t refused = 0;
    for (;;) {
        const std::optional<std::int64_t> number = data::proposeNumber(file_, decl_.reserve.key, record_, 1);
        if (!number && file_.errorCode() != 0) {
            report(file_.errorCode(), file_.error());
            return false;
        }
        if (!number || *number == refused) {
            report(data::kDuplicateKey, data::errorText(data::kDuplicateKey));
            return false;
        }
        file_.clear();
        data::setFieldNumber(field, record_, *number);
        file_.addReserved();
        if (file_.errorCode() == 0) return true;
        if (file_.errorCode() != data::kDuplicateKey) {
            report(file_.errorCode(), file_.error());
            return false;
        }
        refused = *number;
    }
}

void Browse::addRecord() {
    if (decl_.reserve.key.number == 0) {
        file_.clear();
        action_ = kActionAdd;
        file_.get(0);
        calls_.form();
        if (action_ == kActionDone) {
            startPointer_ = file_.pointer();
            fillFromStart();
        }
        return;
    }
    file_.clear();
    action_ = kActionAdd;
    file_.get(0);
    if (!reserveNumber()) return;
    const RecordNumber reserved = file_.pointer();
    const data::RecordImage blank = file_.image();
    try {
        callForm(kActionAddReserved);
    } catch (...) {
        // The program ends with the form open (the terminal hung up, the
        // program was told to end, the operator ended it from a stop
        // window): the number is given up as Esc would give it up, and
        // nothing is shown or asked on the way out.
        giveUpReservation(reserved, blank, false);
        file_.endReservation();
        throw;
    }
    // Completed or given up, the record is no longer this station's to fill.
    if (action_ == kActionDone) {
        file_.endReservation();
        startPointer_ = file_.pointer();
        fillFromStart();
        return;
    }
    giveUpReservation(reserved, blank, true);
    file_.endReservation();
    refreshFromFirstRow();
}

// The reserved record goes again, but only while it is still the blank
// record this station added: another station may have opened it from its
// list and saved its own work there, which stays (the list then shows it).
// One already removed is left so.
void Browse::giveUpReservation(RecordNumber reserved, const data::RecordImage& blank, bool tell) {
    const data::UpdateResult r = data::updateRecord(
        file_, {.operation = data::Operation::Delete, .record = reserved, .reference = blank});
    if (tell && (r.outcome == data::Outcome::Failed || r.outcome == data::Outcome::WaitEnded)) report(r.code, r.text);
}

// The list reached with no row: an add as Ins makes it; a file still empty
// afterwards ends the browse.
void Browse::addToEmptyFile() {
    if (decl_.hasForm) addRecord();
    if (page_.empty()) {
        file_.clear();
        action_ = kActionAdd;
        file_.get(0);
        firstPage();
    }
    if (page_.empty()) {
        emptyFile_ = true;
        scr_.select(kFirstControl);
    } else {
        scr_.select(kList);
    }
}

// ---- the locator ----

// The typed text as a value of the key's field: the digits of a number
// (what else is typed, as the number is shown, a leading blank or the point
// of a problem number, is passed over), a date through the date picture, a
// text without its trailing blanks.
void locatorValue(LocatorType type, std::string_view text, const data::FieldDecl& field, void* record,
                  int currentYear) {
    if (type == LocatorType::None) return;
    pager::setFieldValue(field, record, pager::readLocator(locatorKind(type), text, field, currentYear).value);
}

// A number locator shows the digits typed through the key's picture (1005
// on the problem numbers shows "  10.05"), the cursor after it, and is blank
// until a digit is typed; a text or a date shows as typed, the cursor after
// the characters typed.
void Browse::showLocator() {
    const DisplayDecl& d = decl_.screen.displays[std::size_t(decl_.locator.display - 1)];
    const bool digits = locatorText_.find_first_of("0123456789") != std::string::npos;
    if (decl_.locator.type == LocatorType::Number && digits && d.picture && !d.picture->isText()) {
        scr_.setDisplay(decl_.locator.display, pager::locatorDigits(locatorText_));
        scr_.setCursor(d.row, d.col + d.picture->length);
        return;
    }
    std::string shown = locatorText_;
    shown.resize(std::size_t(std::max(decl_.locator.width, d.picture ? d.picture->length : 0)), ' ');
    scr_.setDisplay(decl_.locator.display, shown);
    scr_.setCursor(d.row, d.col + locatorLength_);
}

void Browse::locator(Key k) {
    const int width = decl_.locator.width;
    if (isLocatorCharacter(k)) {
        if (locatorLength_ < width) {
            locatorText_ = locatorText_.substr(0, std::size_t(locatorLength_)) + char(k);
            ++locatorLength_;
        }
    } else if (k == kBackspace) {
        if (locatorLength_ > 0) {
            --locatorLength_;
            locatorText_.resize(std::size_t(locatorLength_));
        }
    } else {
        locatorLength_ = 0;
        locatorText_.clear();
    }
    showLocator();
    locatorValue(decl_.locator.type, locatorText_, *keyField_, record_, scr_.clock().currentYear());
    // The search waits while the operator is still typing.
    if (std::optional<Key> waiting = scr_.peekKey(); waiting && isTyping(*waiting)) return;
    if (locatorLength_ > 0) searchLocator();
}

// The first record at or after the typed value, else the last record, at the
// top of the page with the bar on it (the last page when it lies there).
void Browse::searchLocator() {
    locatorValue(decl_.locator.type, locatorText_, *keyField_, record_, scr_.clock().currentYear());
    const std::optional<pager::KeyOrder::Located> found = order_.locate(order_.value());
    if (!found) return;  // the file is empty
    startPointer_ = found->entry.pointer;
    page_.clear();
    fillForward();
}

// ---- keys on the list ----

Turn Browse::dispatch(Key k) {
    switch (k) {
        case kIns:
            if (decl_.hasForm)
                addRecord();
            else
                file_.clear();
            break;
        case kEnter:
        case kCtrlEnter: {
            if (!hasRow()) {
                scr_.beep();
                break;
            }
            const bool read = readHighlighted();
            if (selectMode() && k == kEnter && read) {
                action_ = kActionDone;
                return Turn::End;
            }
            if (!decl_.hasForm && !(selectMode() && k == kEnter)) break;
            if (!read) {
                // Another station deleted it: the page again from where it
                // was, so that it starts at the record after it.
                const PageRow gone = page_.at(barRow_);
                setKey(gone.at.value);
                startPointer_ = gone.at.pointer;
                fillFromStart();
                break;
            }
            callForm(kActionChange);
            if (action_ != kActionDone) break;
            // The changed record gets the bar.
            startPointer_ = file_.pointer();
            fillFromStart();
            break;
        }
        case kDel:
            if (!hasRow()) {
                scr_.beep();
                break;
            }
            if (!decl_.hasForm) break;
            if (readHighlighted()) {
                callForm(kActionDelete);
                if (action_ == kActionDone) refreshFromFirstRow();
            }
            break;
        case kDown: {
            page_.afterLast();
            const bool wasFull = page_.full();
            if (!page_.readForward()) break;
            if (wasFull && barRow_ == rows_) {
                scr_.scrollArea(listArea(), 1);
                showRow(barRow_, page_.last());
                showBar();
            } else {
                showPage();
            }
            break;
        }
        case kPgDn:
            page_.afterLast();
            fillForward();
            break;
        case kCtrlPgDn:
            lastPage();
            barRow_ = std::uint8_t(std::max(page_.count(), 1));
            showBar();
            break;
        case kUp: {
            page_.beforeFirst();
            const bool wasFull = page_.full();
            if (!page_.readBackward()) break;
            if (wasFull && barRow_ == 1) {
                scr_.scrollArea(listArea(), -1);
                showRow(barRow_, page_.first());
                showBar();
            } else {
                showPage();
            }
            break;
        }
        case kPgUp:
            page_.beforeFirst();
            fillBackward();
            break;
        case kCtrlPgUp:
            firstPage();
            barRow_ = 1;
            showBar();
            break;
        default:
            break;
    }
    return Turn::Again;
}

void Browse::hotKey(Key k) {
    const HotKey* hot = nullptr;
    for (const HotKey& h : decl_.hotKeys)
        if (h.key == k) hot = &h;
    if (scr_.currentField() == kList && hot->needsRow) {
        if (!hasRow()) {
            scr_.beep();
            return;
        }
        readHighlighted();
    }
    if (calls_.hotKey) calls_.hotKey(k);
    refreshFromFirstRow();
}

void Browse::run() {
    savedAction_ = action_;
    auto opened = scr_.open(decl_.screen);
    scr_.hideCursor();
    scr_.bind(kList, barRow_);
    barRow_ = 1;
    emptyFile_ = false;
    if (selectMode()) {
        startPointer_ = file_.pointer();
        if (startPointer_ == 0) {
            file_.setAt(decl_.key);
            file_.next();
            if (file_.errorCode() == 0) startPointer_ = file_.pointer();
        }
        fillFromStart();
    } else {
        firstPage();
    }

    // The list's keys go to the list: Ctrl-Enter there opens the form.
    runAcceptCycle(scr_, *this, {.ownsCtrlEnter = kList});
    page_.clear();
}

void Browse::beforeAccept(Screen& screen) {
    action_ = savedAction_;
    for (const HotKey& h : decl_.hotKeys) screen.alert(h.key);
}

bool Browse::isProcedureKey(Key k) const {
    return std::any_of(decl_.hotKeys.begin(), decl_.hotKeys.end(), [k](const HotKey& h) { return h.key == k; });
}

Turn Browse::completed(int field, Key k) {
    if (field == kFirstControl) return emptyFile_ ? Turn::End : Turn::Again;
    if (field == kSecondControl) {
        if (k == kEsc) {
            scr_.select(kFirstControl);
            locatorText_.clear();
            locatorLength_ = 0;
            if (hasLocator()) showLocator();
            scr_.hideCursor();
            return Turn::Again;
        }
        if (page_.empty()) {
            addToEmptyFile();
            return Turn::Again;
        }
        scr_.select(kList);
        locatorLength_ = 0;
        if (hasLocator()) {
            const DisplayDecl& d = decl_.screen.displays[std::size_t(decl_.locator.display - 1)];
            scr_.setCursor(d.row, d.col);
        }
        return Turn::Again;
    }
    if (field == kList) {
        if (page_.empty()) {
            addToEmptyFile();
            return Turn::Again;
        }
        if (hasLocator()) {
            // Keys the list used before the one that ended it (the bar
            // moved within the page) were no characters: the locator
            // starts afresh.
            if (scr_.keysRead() > 1) locatorLength_ = 0, locatorText_.clear();
            locator(k);
        }
        if (dispatch(k) == Turn::End) return Turn::End;
        // The list is edited again with the bar where it is (and the
        // locator's text kept), not by way of the control fields.
        scr_.select(kList);
    }
    return Turn::Again;
}

}  // namespace

void run(Screen& screen, BrowseFile file, const BrowseDecl& decl, Action& action, const BrowseCalls& calls) {
    Browse(screen, file, decl, action, calls).run();
}

}  // namespace qv::browse
