// Seed inputs: run a fuzz target with QV_FUZZ_SEEDS=DIR and it writes its
// seeds into DIR (made if needed) and ends, instead of fuzzing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qv::fuzz {

template <class Write>
void writeSeedsIfAsked(Write&& write) {
    const char* dir = std::getenv("QV_FUZZ_SEEDS");
    if (!dir || !*dir) return;
    std::filesystem::create_directories(dir);
    write(std::string(dir));
    std::exit(0);
}

}  // namespace qv::fuzz
