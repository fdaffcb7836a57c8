/*
 * Renders a screen grid as golden text and checks it against a stored file, or rewrites that file
 * when QV_UPDATE_GOLDEN is set. goldenText walks the cells row by row, writing each character as
 * UTF-8 and giving each distinct attribute a letter in order of first appearance, then adds the
 * legend.
 */
#include "golden.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "base/cp437.h"

namespace qv::testing {

std::string goldenText(const CellGrid& grid) {
    std::map<Attr, char> letters;
    std::string chars, colours;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            const Cell& cell = grid.at(r, c);
            appendUtf8(chars, cp437ToUnicode(cell.ch));
            // The size is read before insertion, so the first attribute seen gets 'a' and the
            // second 'b'; a repeated attribute keeps its first letter.
            auto [it, added] = letters.emplace(cell.attr, char('a' + letters.size()));
            colours += it->second;
        }
        chars += '\n';
        colours += '\n';
    }
    std::string legend;
    std::map<char, Attr> byLetter;
    // letters is ordered by attribute, so inverting it makes the legend list letters
    // alphabetically, that is, in order of first appearance.
    for (auto [a, l] : letters) byLetter[l] = a;
    for (auto [l, a] : byLetter) {
        char line[32];
        std::snprintf(line, sizeof line, "%c = 0x%02X\n", l, a);
        legend += line;
    }
    return chars + "--\n" + colours + legend;
}

void expectGolden(const CellGrid& grid, const std::string& name) {
    const std::string path = std::string(QV_GOLDEN_DIR) + "/" + name + ".txt";
    const std::string actual = goldenText(grid);
    if (std::getenv("QV_UPDATE_GOLDEN")) {
        // Returns without comparing, so an update run passes while it rewrites the files.
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A missing file ends the check here instead of comparing against empty text.
    ASSERT_TRUE(in) << "no golden screen " << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "screen differs from " << path;
}

}  // namespace qv::testing
