// The benchmark's data: problems and operation sequences made from a fixed
// seed, so that every engine sees exactly the same records and requests
// without any of them being kept in memory.
#pragma once

#include <cstdint>
#include <string>

namespace qvbench {

// One problem as the engines store it. Text fields are already cut to their
// field widths; `memo` is the problem text as its 16 lines of 76 would hold
// it (about 200 characters, lines joined without separators and padded to
// 76, up to the last non-blank character).
struct Problem {
    std::int32_t number = 0;
    char status = 'O';
    std::int16_t priority = 0;
    std::int32_t closeDate = 0;
    std::int32_t openDate = 0;
    std::string timeOpened;
    std::string assignTo;
    std::string userReporting;
    std::string dept;
    std::string description;
    std::int32_t reqdCompDate = 0;
    std::string memo;
};

// A small, fast generator whose sequence is the same on every platform.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    std::uint64_t state_;
};

inline constexpr std::uint64_t kSeed = 0x51564C4F47ULL;

// Problem i (1 <= i <= count) of the data set: number i, added i-th.
Problem makeProblem(std::uint32_t i);

// Department names, as the code table would hold them.
int departmentCount();
const char* departmentName(int i);

// A description different from the one the generator gave, for rewrites.
std::string otherDescription(std::uint32_t i);

// The numbers 1..count in a scattered order, each once, for picking records
// to delete without repeats (at most count calls of next()).
class Scatter {
public:
    explicit Scatter(std::uint32_t count);
    std::uint32_t next();

private:
    std::uint64_t prime_;
    std::uint64_t step_;
    std::uint64_t k_ = 0;
    std::uint32_t count_;
};

}  // namespace qvbench
