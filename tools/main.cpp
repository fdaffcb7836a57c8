// qvtool: prepares and inspects a data folder. The commands are in the table
// of command.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "tools/command.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    return qv::tool::runCommandLine(words, std::cout, std::cerr);
}
