// A station on a temporary data folder, driven by scripted keys.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "data/checker.h"
#include "screen/headless_backend.h"
#include "screen/screen.h"
#include "app/procedures.h"
#include "app/station.h"

namespace qv::testing {

// Presents go to a headless backend; every present is also kept as a copy of
// row 25, and a hook may look at the station before each key is read.
class RecordingBackend final : public Backend {
public:
    HeadlessBackend keys;
    // Row 25 as each present showed it, when it changed, with the colour of
    // its first non-blank cell.
    struct Shown {
        std::string text;
        Attr colour = 0;
    };
    std::vector<Shown> lastRows;
    std::function<void()> beforeKey;
    std::function<void()> onPresent;  // after each present (a screen presents before it waits for a key)

    void present(const CellGrid& cells, const CursorState& cursor) override {
        keys.present(cells, cursor);
        if (onPresent) onPresent();
        std::string row = rowText(cells, 25);
        if (!lastRows.empty() && lastRows.back().text == row) return;
        std::size_t first = row.find_first_not_of(' ');
        lastRows.push_back({row, first == std::string::npos ? Attr(0) : cells.at(25, int(first) + 1).attr});
    }
    Key readKey() override {
        if (beforeKey) beforeKey();
        return keys.readKey();
    }
    bool keyWaiting() override { return keys.keyWaiting(); }
    std::string pastedText() override { return keys.pastedText(); }
    void beep() override { keys.beep(); }
    void suspend() override { keys.suspend(); }
    void resume() override { keys.resume(); }
};

// Records the command lines run, and what the station looked like then.
class FakeCommands final : public CommandRunner {
public:
    std::vector<std::string> ran;
    std::function<void()> during;
    std::string failure;  // what run reports: "" for a command that ran
    int endSignal = 0;    // a signal that arrived while it ran
    CommandOutcome run(const std::string& commandLine) override {
        ran.push_back(commandLine);
        if (during) during();
        return {failure, endSignal};
    }
};

// A second workstation on the same folder, with its own keys and screen.
struct OtherStation {
    explicit OtherStation(const std::string& folder)
        : clock(dayNumber({2026, 12, 12}), timeNumber({17, 6, 0, 0})),
          screen(backend, clock),
          st(folder, clock, screen, commands, printer) {
        for (data::RecordFile* f : st.files()) f->share();
    }
    FixedClock clock;
    RecordingBackend backend;
    Screen screen;
    FakeCommands commands;
    MemoryPrinter printer;
    Station st;
};

class ShellTest : public ::testing::Test {
protected:
    ShellTest()
        : folder_(makeFolder()),
          clock(dayNumber({2026, 12, 12}), timeNumber({17, 5, 9, 0})),
          screen(backend, clock),
          st(folder_, clock, screen, commands, printer) {}
    ~ShellTest() override { std::filesystem::remove_all(folder_); }

    static std::string makeFolder() {
        static int n = 0;
        auto dir = std::filesystem::temp_directory_path() /
                   ("qvshell-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string message;
        EXPECT_TRUE(data::createFolder(dir.string(), &message)) << message;
        return dir.string();
    }

    // Opens the files as start-up does and shows the main menu's screen.
    void openAll() {
        for (data::RecordFile* f : st.files()) {
            f->share();
            ASSERT_EQ(f->errorCode(), 0) << f->decl().name << ": " << f->error();
        }
    }

    std::string row(int r, int c = 1, int n = 80) const { return backend.keys.rowText(r, c, n); }
    Attr colourAt(int r, int c) const { return backend.keys.colourAt(r, c); }
    int beeps() const { return backend.keys.beeps(); }
    void keys(std::initializer_list<Key> ks) { backend.keys.keys(ks); }

    std::string folder_;
    FixedClock clock;
    RecordingBackend backend;
    Screen screen;
    FakeCommands commands;
    MemoryPrinter printer;
    Station st;
};

}  // namespace qv::testing
