// The unit cache against a model: whatever the sets evict, a read through
// the cache gives the file's bytes, writes reported to it keep cached units
// equal to the file, and clearing forgets everything.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "data/unit_cache.h"
#include "data_fixture.h"

namespace qv::data::test {
namespace {

TEST(UnitCache, ReadsMatchTheFileThroughEvictionsWritesAndClears) {
    TempFolder dir;
    OsFile f;
    ASSERT_EQ(f.create(dir.file("units"), "units", true), 0);
    // Units of 10 bytes after a 6-byte header; 16 frames for 100 units, so
    // sets overflow all the time.
    const std::size_t base = 6, unit = 10, units = 100;
    std::vector<std::uint8_t> model(base + unit * units);
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = std::uint8_t(i * 7 + 1);
    f.write(model.data(), model.size(), 0);
    UnitCache cache(unit, 16, base);
    std::mt19937 rng(7);
    std::uint64_t misses = 0;
    for (int step = 0; step < 5000; ++step) {
        std::size_t off = base + rng() % (unit * units + 15);  // some reads run past the end
        std::size_t n = 1 + rng() % 25;
        std::vector<std::uint8_t> want(n, 0), got(n, 0xEE);
        for (std::size_t i = 0; i < n; ++i)
            if (off + i < model.size()) want[i] = model[off + i];
        cache.readThrough(f, off, got.data(), n, misses);
        ASSERT_EQ(got, want) << "step " << step << " offset " << off;
        switch (rng() % 8) {
        case 0: {  // a write, header bytes included now and then
            std::size_t at = rng() % (model.size() - 8), k = 1 + rng() % 8;
            std::vector<std::uint8_t> b(k, std::uint8_t(rng()));
            f.write(b.data(), k, at);
            std::copy(b.begin(), b.end(), model.begin() + std::ptrdiff_t(at));
            cache.update(at, b.data(), k);
            break;
        }
        case 1: {  // another station's write: seen only after a clear
            std::size_t at = base + rng() % (unit * units - 4);
            std::uint8_t b[4] = {1, 2, 3, 4};
            f.write(b, 4, at);
            std::copy(b, b + 4, model.begin() + std::ptrdiff_t(at));
            cache.clear();
            break;
        }
        default:
            break;
        }
    }
    // Past the end: zeros, and a later append is read once the unit is forgotten.
    std::uint8_t tail[unit];
    cache.readThrough(f, base + unit * units, tail, unit, misses);
    EXPECT_EQ(std::vector<std::uint8_t>(tail, tail + unit), std::vector<std::uint8_t>(unit, 0));
    std::vector<std::uint8_t> more(unit, 9);
    f.write(more.data(), unit, base + unit * units);
    cache.forget(units);
    cache.readThrough(f, base + unit * units, tail, unit, misses);
    EXPECT_EQ(std::vector<std::uint8_t>(tail, tail + unit), more);
}

}  // namespace
}  // namespace qv::data::test
