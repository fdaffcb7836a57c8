// The browse engine: the records of one data file in the order of one key, a
// page of rows at a time, with a bar on one row. The operator scrolls, jumps
// to a key value by typing its start (the locator), and adds, changes or
// deletes records through the file's update form; its keys come through the
// accept cycle every menu, list and form runs (screen/accept_cycle.h), in
// which Ctrl-Enter on the list is the list's own key. Called with Action 4
// (select mode) it is a look-up list: Enter hands the highlighted record back
// in the record buffer with Action 0.
//
// A browse is a constant declaration over the engine:
//
//   constexpr std::string_view kColumns[] = {"Dept"};
//   constexpr browse::BrowseDecl kDepartments{.screen = kScreen, .key = data::QVDRecord::DeptKey,
//                                             .columns = kColumns, .hasForm = true};
//   browse::run(screen, file, kDepartments, action, {.form = [&] { departmentForm(); }});
//
// The screen holds field 1 and field 2, control fields, and field 3, the
// list: a point field whose rows are the page. Its rows per page are the
// list's rows. Display field n (1-based, declared at the list's first row)
// shows column n on every list row; the locator, when there is one, has a
// display field of its own after the columns.
//
// Only one page of rows is held, whatever the size of the file; the place in
// the file is taken again from the first or last row before every scroll, so
// other stations' adds and deletes between two keys never lose it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "base/action.h"
#include "data/record_file.h"
#include "screen/accept_cycle.h"
#include "screen/screen.h"

namespace qv::browse {

// The fields of a browse screen: two control fields (the first is the
// accept cycle's, screen/accept_cycle.h) and the list.
using qv::kFirstControl;
inline constexpr int kSecondControl = 2;
inline constexpr int kList = 3;

// How the locator's typed text becomes a value of the key's field.
enum class LocatorType : std::uint8_t {
    None,    // no locator
    Text,    // the text without trailing blanks
    Number,  // the digits typed, as a whole number
    Date,    // read through the date picture into a day number
};

struct Locator {
    LocatorType type = LocatorType::None;
    int width = 0;    // characters that count; more are ignored
    int display = 0;  // the display field that shows the typed text
};

// Ins reserves a new number before the form: the highest value of `field`
// in `key` order plus 1 (1 in an empty file) is added as a record of its own,
// and the form completes it (kActionAddReserved). Given up, the reserved
// record is deleted only while it is still the blank record added (another
// station may have opened it from its list and saved it meanwhile). key.number 0: Ins calls the form
// with kActionAdd on a blank record.
struct Reservation {
    data::Key key{0};
    std::string_view field{};
};

// A key that runs another procedure from the list (the memo printout, the
// command shell); with needsRow, the highlighted record is read first, and a
// row without an entry beeps instead.
struct HotKey {
    Key key = kNoKey;
    bool needsRow = false;
};

struct BrowseDecl {
    const ScreenDecl& screen;
    data::Key key;                               // the order shown
    std::span<const std::string_view> columns;  // field names, shown by display fields 1, 2, ...
    Locator locator{};
    bool hasForm = false;  // Ins, Enter and Del go through the update form
    Reservation reserve{};
    std::span<const HotKey> hotKeys{};
};

struct BrowseCalls {
    // The update form: run with Action set and the record in the buffer (for
    // a change or delete also the file's current record); it leaves Action 0
    // when it wrote.
    std::function<void()> form{};
    // A hot key of the declaration.
    std::function<void(Key)> hotKey{};
    // A new number could not be reserved, or a given-up reservation could not
    // be removed: tells the operator the file's error (code and text); a hold
    // wait the operator ended asks for the program's end.
    std::function<void(int code, std::string_view text)> failed{};
};

// The data file a browse shows, with its record buffer.
struct BrowseFile {
    data::RecordFile& file;
    void* record;

    template <class Record>
    BrowseFile(data::DataFile<Record>& f) : file(f), record(&f.rec) {}  // NOLINT: implicit on purpose
    BrowseFile(data::RecordFile& f, void* buffer) : file(f), record(buffer) {}
};

// Runs the browse until the operator leaves it. Action is as it was when
// called, except after a choice in select mode (0). A declaration that names
// a field the file does not have, or whose screen has no list, throws
// std::logic_error.
void run(Screen& screen, BrowseFile file, const BrowseDecl& decl, Action& action, const BrowseCalls& calls);

}  // namespace qv::browse
