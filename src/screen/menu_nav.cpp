/*
 * Picks the item a menu bar moves to, by arrow or by selector letter. Each arrow keeps only items
 * strictly on that side of the bar and takes the nearest by weighted squared distance; left and
 * right fall back to the nearest item anywhere.
 */
#include "screen/menu_nav.h"

#include <cstdint>

#include "screen/entry_editor.h"

namespace qv {
namespace {

// Squared distance, scaled by 25 * 25 to stay in whole numbers.
std::int64_t distance(const MenuItem& a, const MenuItem& b) {
    // One row apart scores 6400 and three columns apart 5625, so the item three columns away is
    // nearer.
    std::int64_t dr = std::int64_t(a.row - b.row) * 80, dc = std::int64_t(a.col - b.col) * 25;
    return dr * dr + dc * dc;
}

template <typename Pred>
int nearest(std::span<const MenuItem> items, int bar, Pred onSide) {
    int best = -1;
    std::int64_t bestDistance = 0;
    for (int i = 0; i < int(items.size()); ++i) {
        if (i == bar || !onSide(items[std::size_t(i)])) continue;
        std::int64_t d = distance(items[std::size_t(i)], items[std::size_t(bar)]);
        // The strict less-than keeps the earliest of equally near items; -1 when no item passes
        // onSide.
        if (best < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

bool valid(std::span<const MenuItem> items, int bar) { return bar >= 0 && bar < int(items.size()); }

}  // namespace

int menuItemAbove(std::span<const MenuItem> items, int bar) {
    if (!valid(items, bar)) return -1;
    int row = items[std::size_t(bar)].row;
    return nearest(items, bar, [row](const MenuItem& m) { return m.row < row; });
}

int menuItemBelow(std::span<const MenuItem> items, int bar) {
    if (!valid(items, bar)) return -1;
    int row = items[std::size_t(bar)].row;
    return nearest(items, bar, [row](const MenuItem& m) { return m.row > row; });
}

int menuItemLeft(std::span<const MenuItem> items, int bar) {
    if (!valid(items, bar)) return -1;
    int col = items[std::size_t(bar)].col;
    int i = nearest(items, bar, [col](const MenuItem& m) { return m.col < col; });
    return i >= 0 ? i : nearest(items, bar, [](const MenuItem&) { return true; });
}

int menuItemRight(std::span<const MenuItem> items, int bar) {
    if (!valid(items, bar)) return -1;
    int col = items[std::size_t(bar)].col;
    int i = nearest(items, bar, [col](const MenuItem& m) { return m.col > col; });
    return i >= 0 ? i : nearest(items, bar, [](const MenuItem&) { return true; });
}

int menuItemWithSelector(std::span<const MenuItem> items, int bar, int ch) {
    if (ch == 0) return -1;
    int n = int(items.size());
    for (int step = 1; step <= n; ++step) {
        // With no bar the search starts at item 0; step reaching n checks the bar's own item last,
        // and an empty list skips the loop.
        int i = ((bar < 0 ? -1 : bar) + step) % n;
        std::string_view t = items[std::size_t(i)].text;
        if (!t.empty() && upperCase(std::uint8_t(t[0])) == ch) return i;
    }
    return -1;
}

}  // namespace qv
