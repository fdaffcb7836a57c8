// Browses over real data files in a temporary folder, on the headless screen,
// with the update form played by the test. Each wait for a key first takes a
// shot of the list as the operator saw it then.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "browse/browse.h"
#include "data/checker.h"
#include "data/record_file.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"

namespace qv::browse::testing {

class ProbeBackend final : public Backend {
public:
    HeadlessBackend keys;
    std::function<void()> onPresent;  // the screen presents once before each wait for a key

    void present(const CellGrid& cells, const CursorState& cursor) override {
        keys.present(cells, cursor);
        if (onPresent) onPresent();
    }
    Key readKey() override { return keys.readKey(); }
    bool keyWaiting() override { return keys.keyWaiting(); }
    std::string pastedText() override { return keys.pastedText(); }
    void beep() override { keys.beep(); }
    void suspend() override {}
    void resume() override {}
};

inline constexpr Attr kRowColour = attr(kBlack, kLightGrey);
inline constexpr Attr kBarColour = attr(kLightGrey, kBlack);

// The test screens: a window at row 5, column 5; the locator at window row 2,
// column 3; the list of 7 rows from window row 4, column 3, 30 wide.
inline constexpr int kWindowRow = 5, kWindowCol = 5, kListRows = 7, kListWidth = 30;

inline constexpr FieldDecl kFields[] = {controlField(2, 30), controlField(2, 30),
                                        pointField(4, 3, kListRows, kListWidth, kRowColour, kBarColour)};

// Priority levels: the level and its wording, a number locator, Ins reserves.
inline constexpr DisplayDecl kLevelDisplays[] = {
    {4, 3, &kTwoDigitPicture, kRowColour}, {4, 6, &kText25Picture, kRowColour}, {2, 3, &kThreeDigitPicture}};
inline constexpr ScreenDecl kLevelScreen{
    .rows = 12, .cols = 40, .row = kWindowRow, .col = kWindowCol, .fields = kFields, .displays = kLevelDisplays};
inline constexpr std::string_view kLevelColumns[] = {"Priority", "Description"};
inline constexpr HotKey kLevelHotKeys[] = {{kF10, true}};
inline constexpr BrowseDecl kLevels{.screen = kLevelScreen,
                                    .key = data::QVPRecord::PriorityKey,
                                    .columns = kLevelColumns,
                                    .locator = {LocatorType::Number, 3, 3},
                                    .hasForm = true,
                                    .reserve = {data::QVPRecord::PriorityKey, "Priority"},
                                    .hotKeys = kLevelHotKeys};

// Departments: a text locator; Ins calls the form on a blank record. The
// look-up variant has no form.
inline constexpr DisplayDecl kDeptDisplays[] = {{4, 4, &kText15Picture, kRowColour}, {2, 3, &kText15Picture}};
inline constexpr ScreenDecl kDeptScreen{
    .rows = 12, .cols = 40, .row = kWindowRow, .col = kWindowCol, .fields = kFields, .displays = kDeptDisplays};
inline constexpr std::string_view kDeptColumns[] = {"Dept"};
inline constexpr BrowseDecl kDepts{.screen = kDeptScreen,
                                   .key = data::QVDRecord::DeptKey,
                                   .columns = kDeptColumns,
                                   .locator = {LocatorType::Text, 15, 2},
                                   .hasForm = true};
inline constexpr BrowseDecl kDeptLookup{.screen = kDeptScreen,
                                        .key = data::QVDRecord::DeptKey,
                                        .columns = kDeptColumns,
                                        .locator = {LocatorType::Text, 15, 2}};

// What the list showed when a key was read.
struct Shot {
    std::vector<std::string> rows;  // list rows, trailing blanks trimmed
    int bar = 0;                    // list row of the bar
    std::string locator;            // the locator's text, trimmed
    bool operator==(const Shot&) const = default;
};

inline std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// What the form saw when the browse called it.
struct FormCall {
    std::int16_t action = 0;
    data::RecordNumber pointer = 0;
    std::int32_t priority = 0;
    std::string dept;
};

class BrowseTest : public ::testing::Test {
protected:
    BrowseTest() : folder_(makeFolder()), pri(folder_, clock), dept(folder_, clock) {
        for (data::RecordFile* f : {static_cast<data::RecordFile*>(&pri), static_cast<data::RecordFile*>(&dept)}) {
            f->setFailureWatch(
                [](const data::Result& r) { ADD_FAILURE() << "fatal: " << data::formatReport(r); });
            f->share();
            EXPECT_EQ(f->errorCode(), 0) << f->error();
        }
        backend.onPresent = [this] { shots.push_back(shot()); };
    }
    ~BrowseTest() override {
        pri.close();
        dept.close();
        std::filesystem::remove_all(folder_);
    }

    static std::string makeFolder() {
        static int n = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("qvbrowse-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string message;
        EXPECT_TRUE(data::createFolder(dir.string(), &message)) << message;
        return dir.string();
    }

    void addLevels(int from, int to) {
        for (int n = from; n <= to; ++n) {
            pri.clear();
            pri.rec.Priority = n;
            pri.rec.Description = "Level " + std::to_string(n);
            pri.add();
            ASSERT_EQ(pri.errorCode(), 0) << pri.error();
        }
    }
    // Another station on the folder: whether it finds a level, and deleting one.
    bool levelElsewhere(int level) {
        data::QvPriFile other(folder_, clock);
        other.share();
        other.rec.Priority = level;
        other.get(data::QVPRecord::PriorityKey);
        return other.errorCode() == 0;
    }
    void removeElsewhere(int level) {
        data::QvPriFile other(folder_, clock);
        other.share();
        other.rec.Priority = level;
        other.get(data::QVPRecord::PriorityKey);
        other.remove();
        EXPECT_EQ(other.errorCode(), 0) << other.error();
    }
    void addDept(const std::string& name) {
        dept.clear();
        dept.rec.Dept = name;
        dept.add();
        ASSERT_EQ(dept.errorCode(), 0) << dept.error();
    }

    Shot shot() const {
        Shot s;
        const int top = kWindowRow + 3, left = kWindowCol + 2;
        for (int r = 0; r < kListRows; ++r) {
            s.rows.push_back(trimmed(backend.keys.rowText(top + r, left, kListWidth)));
            if (backend.keys.colourAt(top + r, left) == kBarColour) s.bar = r + 1;
        }
        s.locator = trimmed(backend.keys.rowText(kWindowRow + 1, kWindowCol + 2, 15));
        return s;
    }
    // The levels a shot shows, 0 for a blank row.
    static std::vector<int> levels(const Shot& s) {
        std::vector<int> out;
        for (const std::string& r : s.rows) out.push_back(r.empty() ? 0 : std::stoi(r.substr(0, 2)));
        return out;
    }
    static std::vector<int> range(int from, int to) {
        std::vector<int> out;
        for (int n = from; n <= to; ++n) out.push_back(n);
        while (out.size() < std::size_t(kListRows)) out.push_back(0);
        return out;
    }

    // Runs a browse over the keys; the form records each call and then does
    // what `formDoes` says.
    void runLevels(std::initializer_list<Key> ks) { run(kLevels, pri, ks); }
    void run(const BrowseDecl& decl, BrowseFile file, std::initializer_list<Key> ks) {
        backend.keys.keys(ks);
        BrowseCalls calls{.form =
                              [this, file] {
                                  forms.push_back({action, file.file.pointer(), pri.rec.Priority,
                                                   trimmed(dept.rec.Dept.str())});
                                  if (formDoes) formDoes();
                              },
                          .hotKey = [this](Key k) { hotKeys.push_back({k, pri.rec.Priority}); },
                          .failed = [this](int, std::string_view text) { failures.emplace_back(text); }};
        browse::run(screen, file, decl, action, calls);
        EXPECT_EQ(backend.keys.keysLeft(), 0u);
        EXPECT_EQ(screen.depth(), 0);
    }

    // Forms that write: complete the reserved or changed record, add one.
    void completeWith(const std::string& description) {
        formDoes = [this, description] {
            pri.rec.Description = description;
            if (action == kActionAdd)
                pri.add();
            else
                pri.put();
            ASSERT_EQ(pri.errorCode(), 0) << pri.error();
            action = kActionDone;
        };
    }

    std::string folder_;
    FixedClock clock{dayNumber({2026, 12, 12}), timeNumber({9, 0, 0, 0})};
    ProbeBackend backend;
    Screen screen{backend, clock};
    data::QvPriFile pri;
    data::QvDeptFile dept;
    Action action = kActionDone;

    std::vector<Shot> shots;
    std::vector<FormCall> forms;
    std::function<void()> formDoes;
    std::vector<std::pair<Key, std::int32_t>> hotKeys;
    std::vector<std::string> failures;
};

}  // namespace qv::browse::testing
