/*
 * A scripted keyboard for the headless program. Each time the program asks for a key, readKey
 * reads the text of the top window to name the screen, lets followForm track the Update LOG form
 * that is open, and, only when its queue is empty, lets plan choose a whole key sequence for that
 * screen. Keys then leave the queue one per call. The queue, counts, formDepth_, readDesc_ and the
 * form flags are shared by these steps. Once the wanted operations are made, plan chooses only
 * leaving keys, and too many of those throws DriverHung.
 */
#include "storm_driver.h"

#include <array>
#include <string_view>

#include "screen/keys.h"
#include "app/station.h"

namespace qv::storm {
namespace {

// Where the problem forms keep the description: field 10 of Update LOG and
// of Report Log.
constexpr int kDescriptionField = 10;

// Keys after the run's operations are made before the program must have ended.
constexpr long kLeaveLimit = 400;

// One entry of kScreens is a text and the screen it names. The first entry found in the top window
// wins, so the Program Stop text outranks any other text shown with it.
struct Recognised {
    std::string_view text;
    Shown shown;
};
// The first text found in the top window names the screen.
constexpr Recognised kScreens[] = {
    {"Program Stop", Shown::Stop},
    {"to Delete", Shown::LogList},
    {"Request Main Menu", Shown::MainMenu},
    {"Log By Number", Shown::LogMenu},
    {"QVLog Maint", Shown::MaintMenu},
    {"Report by Number", Shown::ReportMenu},
    {"Report by Open", Shown::StatusMenu},
    {"PRESS ANY KEY TO START PRINT", Shown::PrintStart},
    {"PLS WAIT", Shown::Printing},
    {"[ Update LOG ]", Shown::UpdateForm},
    {"[ Report Log ]", Shown::ReportForm},
    {"[ Report Log Display ]", Shown::DisplayForm},
    {"Add/Update", Shown::CodeForm},
    {"Problem Table", Shown::LogList},
    {"Departments", Shown::CodeList},
    {"Priority Level", Shown::CodeList},
    {"Assign to", Shown::CodeList},
};

// Indexed by int(Shown), so these 16 names must keep the enum's order.
constexpr const char* kShownNames[] = {"stop window", "main menu", "log menu", "maintenance menu", "report menu",
                                       "status menu", "print start", "printing", "log list", "code list",
                                       "code form", "Update LOG", "Report Log", "Report Log Display", "help",
                                       "other"};

// Every key a keyboard can send the program, alternates included.
constexpr Key kNamedKeys[] = {kEsc, kEnter, kTab, kBackspace, kUp, kDown, kLeft, kRight, kPgUp, kPgDn, kHome,
                              kEnd, kIns, kDel, kF1, kF2, kF1 + 2, kF1 + 3, kF1 + 4, kF1 + 5, kF1 + 6, kF1 + 7,
                              kF8, kF9, kF10, kF1 + 10, kF12, kCtrlEnter, kCtrlEsc, kCtrlPgUp, kCtrlPgDn,
                              kCtrl | kHome, kCtrl | kEnd, kShiftTab, kCtrlQ, kUnknownKey};
// planNoise picks from these 26 letters by index for Ctrl and Alt keys.
constexpr char kCtrlLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

const char* shownName(Shown s) { return kShownNames[int(s)]; }

// The same seed gives the same key choices for the same screens, so a run can be repeated.
KeyDriver::KeyDriver(std::uint32_t seed, int stationNo, long operations, double noise)
    : rng_(seed), stationNo_(stationNo), wanted_(operations), noise_(noise) {}

std::string KeyDriver::windowText() const {
    // With no station attached there is no window to read, so the whole screen is used. Rows past
    // kRows are clipped, and each row ends in a newline.
    Rect w = st_ ? st_->screen.window() : Rect{1, 1, kRows, kCols};
    std::string text;
    for (int r = w.row; r < w.row + w.rows && r <= kRows; ++r) text += view_.rowText(r, w.col, w.cols) + '\n';
    return text;
}

// A window that mentions Esc, has more than 8 rows and has no fields counts as help; anything else
// unrecognised is Other.
Shown KeyDriver::recognise() const {
    const std::string text = windowText();
    for (const Recognised& r : kScreens)
        if (text.find(r.text) != std::string::npos) return r.shown;
    if (text.find("Esc") != std::string::npos && st_ && st_->screen.window().rows > 8 &&
        st_->screen.fieldCount() == 0)
        return Shown::Help;
    return Shown::Other;
}

// Weighted choice. With {6, 2, 2}, total 10 and x in 0..9: 0–5 gives 0, 6–7 gives 1, 8–9 gives 2.
// A zero weight is never chosen.
int KeyDriver::pick(std::initializer_list<int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    int x = std::uniform_int_distribution<int>(0, total - 1)(rng_);
    int i = 0;
    for (int w : weights) {
        if (x < w) return i;
        x -= w;
        ++i;
    }
    return i - 1;
}

void KeyDriver::type(const std::string& text) {
    // Goes through unsigned char so that bytes of 128 and above become positive key codes.
    for (char c : text) queue_.push_back(Key(static_cast<unsigned char>(c)));
}

Key KeyDriver::completeKey() {
    // Ctrl+Enter 60%, F2 20%, Ctrl+J 20%.
    constexpr Key keys[] = {kCtrlEnter, kF2, ctrl('J')};
    return keys[pick({6, 2, 2})];
}

Key KeyDriver::giveUpKey() {
    constexpr Key keys[] = {kEsc, kCtrlEsc, ctrl('X')};
    return keys[pick({6, 2, 2})];
}

void KeyDriver::scroll() {
    constexpr Key keys[] = {kDown, kUp, kPgDn, kPgUp, kCtrlPgUp, kCtrlPgDn, kCtrl | kHome, kCtrl | kEnd, kHome, kEnd};
    // One key five times in eight, two keys twice, three keys once, each drawn evenly from the ten
    // scrolling keys.
    int n = 1 + pick({5, 2, 1});
    for (int i = 0; i < n; ++i) queue_.push_back(keys[std::uniform_int_distribution<int>(0, 9)(rng_)]);
}

void KeyDriver::locate(Shown s) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string value;
    // On the log list the value is a problem number from 100 to 500, C or O, or a number from 1 to
    // 10. Other lists get a letter, sometimes followed by a digit. The pause after it makes
    // keyWaiting false, so the program sees the typing end.
    if (s == Shown::LogList) {
        switch (pick({4, 1, 1})) {
            case 0: value = std::to_string(100 + std::uniform_int_distribution<int>(0, 400)(rng_)); break;
            case 1: value = pick({1, 1}) ? "C" : "O"; break;
            default: value = std::to_string(1 + digit(rng_)); break;
        }
    } else {
        value = std::string(1, char('A' + std::uniform_int_distribution<int>(0, 25)(rng_)));
        if (pick({1, 1})) value += std::to_string(digit(rng_));
    }
    type(value);
    queue_.push_back(kTypingPause);
}

// A value nobody else writes: the station, the operation and filler to the
// field's width, so that it replaces whatever the field held.
void KeyDriver::typeTag() {
    // For station 3 on operation 42 this gives "S3 OP42" plus 23 dots. resize cuts any longer tag
    // to 30.
    std::string tag = "S" + std::to_string(stationNo_) + " OP" + std::to_string(counts.operations);
    tag.resize(30, '.');
    type(tag);
}

bool KeyDriver::cursorInField(int field) const {
    // Field positions count from 1 inside the window, so they are moved by the window's corner
    // before being compared with the presented cursor.
    if (!st_ || st_->screen.fieldCount() < field) return false;
    Rect f = st_->screen.fieldPosition(field);
    Rect w = st_->screen.window();
    const CursorState& c = view_.presentedCursor();
    int row = w.row + f.row - 1, col = w.col + f.col - 1;
    return c.row == row && c.col >= col && c.col < col + f.cols;
}

std::string KeyDriver::recentKeys() const {
    std::string out;
    for (const std::string& r : recent_) out += r + "\n";
    return out;
}

std::string KeyDriver::descriptionShown() const {
    // Needs an attached station. It reads what the screen presents in field 10, not the record.
    Rect f = st_->screen.fieldPosition(kDescriptionField);
    Rect w = st_->screen.window();
    return view_.rowText(w.row + f.row - 1, w.col + f.col - 1, f.cols);
}

void KeyDriver::planNoise() {
    std::uniform_int_distribution<int> any(0, 99);
    // Makes 1 to 8 keys. Each is a named key, a printable character, a Ctrl or Alt letter, or a
    // high byte, weighted 5:4:2:1:1.
    int n = 1 + std::uniform_int_distribution<int>(0, 7)(rng_);
    for (int i = 0; i < n; ++i) {
        Key k;
        switch (pick({5, 4, 2, 1, 1})) {
            case 0: k = kNamedKeys[std::uniform_int_distribution<std::size_t>(0, std::size(kNamedKeys) - 1)(rng_)];
                    break;
            case 1: k = Key(std::uniform_int_distribution<int>(32, 126)(rng_)); break;
            case 2: k = ctrl(kCtrlLetters[std::uniform_int_distribution<int>(0, 25)(rng_)]); break;
            case 3: k = alt(kCtrlLetters[std::uniform_int_distribution<int>(0, 25)(rng_)]); break;
            default: k = Key(std::uniform_int_distribution<int>(128, 255)(rng_)); break;
        }
        // A key held down repeats.
        int repeats = any(rng_) < 10 ? 5 + std::uniform_int_distribution<int>(0, 35)(rng_) : 1;
        for (int r = 0; r < repeats; ++r) queue_.push_back(k);
        if (any(rng_) < 15) queue_.push_back(kTypingPause);
    }
}

// Reaching the description takes one Tab per call, so the screen is read again between Tabs. After
// 14 Tabs without reaching it, the form is completed or abandoned at even odds.
void KeyDriver::planForm(Shown s) {
    // On reaching the description: the tag, then done.
    if (wantDescription_) {
        if (cursorInField(kDescriptionField)) {
            wantDescription_ = false;
            typeTag();
            queue_.push_back(completeKey());
            return;
        }
        if (++tabs_ <= 14) {
            queue_.push_back(kTab);
            return;
        }
        wantDescription_ = false;  // a delete form, or a field that keeps the cursor
        queue_.push_back(pick({1, 1}) ? completeKey() : giveUpKey());
        return;
    }
    // Once another station's version is shown, the form is abandoned half the time.
    if (changedShown_ && pick({1, 1})) {
        queue_.push_back(giveUpKey());
        return;
    }
    // F8 can only be chosen on Report Log; on Update LOG its weight is 0. Case 0 recurses once
    // with wantDescription_ set, so it types the tag at once or gives the first Tab.
    switch (s == Shown::ReportForm ? pick({60, 20, 6, 4, 10}) : pick({60, 20, 0, 3, 17})) {
        case 0: wantDescription_ = true; tabs_ = 0; planForm(s); return;
        case 1: queue_.push_back(giveUpKey()); return;
        case 2: queue_.push_back(kF8); return;
        case 3: queue_.push_back(pick({1, 1}) ? kF10 : ctrl('P')); return;
        default: queue_.push_back(completeKey()); return;
    }
}

void KeyDriver::plan(Shown s) {
    const bool leaving = finished();
    // Noise never lands on a stop window or after the run's operations are made.
    if (!leaving && s != Shown::Stop && std::uniform_real_distribution<double>(0, 1)(rng_) < noise_) {
        planNoise();
        return;
    }
    auto menu = [&](int items, int stay) {
        // Esc with a chance of stay percent, otherwise an item digit from 1 to items followed by
        // Enter.
        if (leaving || pick({100 - stay, stay}) == 1) {
            queue_.push_back(kEsc);
            return;
        }
        queue_.push_back(Key('1' + std::uniform_int_distribution<int>(0, items - 1)(rng_)));
        queue_.push_back(kEnter);
    };
    switch (s) {
        // Esc 19 times in 20, and always when leaving; Enter otherwise.
        case Shown::Stop: queue_.push_back(leaving || pick({19, 1}) ? kEsc : kEnter); return;
        case Shown::MainMenu:
            if (leaving) {
                queue_.push_back(kEsc);
                return;
            }
            // Items 1 to 4, weighted 20, 45, 10 and 25.
            push({Key("1234"[pick({20, 45, 10, 25})]), kEnter});
            return;
        case Shown::LogMenu: menu(7, 10); return;
        case Shown::MaintMenu: menu(4, 10); return;
        case Shown::ReportMenu: menu(7, 15); return;
        case Shown::StatusMenu: menu(2, 15); return;
        case Shown::PrintStart: queue_.push_back(leaving || pick({4, 1}) ? kEsc : kEnter); return;
        case Shown::Printing: queue_.push_back(kEsc); return;
        case Shown::LogList:
        case Shown::CodeList:
            if (leaving) {
                queue_.push_back(kEsc);
                return;
            }
            switch (pick({20, 15, 30, 10, 3, 2, 10})) {
                case 0: scroll(); return;
                case 1: locate(s); return;
                case 2: queue_.push_back(kEnter); return;
                case 3: queue_.push_back(kIns); return;
                case 4: queue_.push_back(kDel); return;
                case 5: queue_.push_back(pick({1, 1}) ? kF10 : ctrl('P')); return;
                default: queue_.push_back(kEsc); return;
            }
        case Shown::CodeForm:
            // One time in four, and always when leaving, the code form is abandoned unfilled.
            if (leaving || pick({3, 1}) == 1) {
                queue_.push_back(giveUpKey());
                return;
            }
            if (windowText().find("Priority") != std::string::npos && pick({1, 1}))
                type(std::to_string(1 + std::uniform_int_distribution<int>(0, 30)(rng_)));
            else
                type(std::string(1, char('A' + std::uniform_int_distribution<int>(0, 25)(rng_))) + "DEPT" +
                     std::to_string(std::uniform_int_distribution<int>(0, 99)(rng_)));
            // pick({1, 2}) returns 1 two times in three, so Tab is pushed two times in three and
            // Enter once.
            queue_.push_back(pick({1, 2}) ? kTab : kEnter);
            queue_.push_back(completeKey());
            return;
        case Shown::UpdateForm:
        case Shown::ReportForm:
            if (leaving) {
                wantDescription_ = false;
                queue_.push_back(giveUpKey());
                return;
            }
            planForm(s);
            return;
        case Shown::DisplayForm:
            // pick({8, 1}) is 0 eight times in nine, giving Esc; otherwise F9.
            queue_.push_back(leaving || pick({8, 1}) == 0 ? kEsc : kF9);
            return;
        case Shown::Help: queue_.push_back(kEsc); return;
        case Shown::Other:
            queue_.push_back(leaving || pick({5, 3}) == 0 ? kEsc : kEnter);
            return;
    }
}

// The Update LOG form on the screen, followed at every key (a burst of keys
// may close one form and open another): the description each opened with.
void KeyDriver::followForm(Shown s) {
    // The window depth identifies the form. A new depth on Update LOG means a form has just
    // opened, so its description is read and the planning flags are cleared. A lower depth on
    // another screen means the form has closed. Deeper screens, such as a problem list opened from
    // the form, keep its state.
    const std::uint64_t depth = st_ ? std::uint64_t(st_->screen.depth()) : 0;
    if (s == Shown::UpdateForm) {
        if (formDepth_ != depth) {
            formDepth_ = depth;
            readDesc_ = descriptionShown();
            wantDescription_ = false;
            changedShown_ = false;
        } else if (problemChosen_ && windowText().find("Record will be Changed") != std::string::npos) {
            // Back from its problem list with a problem chosen: a change
            // goes on from that problem as read and shown (a new problem
            // stays the record the list reserved).
            readDesc_ = descriptionShown();
        }
        // A choice only counts for the Update LOG key that follows it.
        problemChosen_ = false;
        // From "CHANGED BY ANOTHER STATION" on, the form shows, and goes on
        // from, the other station's version.
        const bool changed = windowText().find("CHANGED BY ANOTHER STATION") != std::string::npos;
        // Counted once per appearance, because changedShown_ stays set while the message remains.
        if (changed && !changedShown_) {
            readDesc_ = descriptionShown();
            ++counts.changedByAnother;
        }
        changedShown_ = changed;
    } else if (depth <= formDepth_) {
        formDepth_ = 0;
        readDesc_ = "?";
        wantDescription_ = false;
    }
}

Key KeyDriver::readKey() {
    while (!queue_.empty() && queue_.front() == kTypingPause) queue_.pop_front();
    const Shown s = recognise();
    followForm(s);
    // Screens and operations are counted only when a new sequence is planned. Tabs toward the
    // description continue the same operation and are not counted.
    if (queue_.empty()) {
        ++counts.screens[int(s)];
        if (s == Shown::Stop) ++counts.stops;
        if (finished()) {
            // Each sequence planned after the operations are made counts toward the limit.
            if (++leaving_ > kLeaveLimit)
                throw DriverHung(std::string("the program did not end after ") + std::to_string(kLeaveLimit) +
                                 " keys to leave it; the last screen: " + shownName(s) + "\n" + windowText());
        } else if (!wantDescription_) {
            ++counts.operations;
        }
        plan(s);
        while (!queue_.empty() && queue_.front() == kTypingPause) queue_.pop_front();
        // Guarantees a key to hand out even if planning left only pauses.
        if (queue_.empty()) queue_.push_back(kEsc);
    }
    ++counts.keys;
    Key k = queue_.front();
    queue_.pop_front();
    // On a log list opened deeper than the open form, Enter marks a problem as chosen and any
    // other key clears it.
    if (s == Shown::LogList && formDepth_ != 0 && st_ && std::uint64_t(st_->screen.depth()) > formDepth_)
        problemChosen_ = k == kEnter;
    // A trace line records the screen, depth, key and description read. Only the last 300 lines
    // are kept.
    std::string shownKey = isPrintable(k) ? std::string(1, char(k)) : "key " + std::to_string(k);
    recent_.push_back(std::string(shownName(s)) + " (depth " + std::to_string(st_ ? st_->screen.depth() : 0) +
                      "): " + shownKey + "; read \"" + readDesc_ + "\"");
    if (recent_.size() > 300) recent_.pop_front();
    return k;
}

}  // namespace qv::storm
