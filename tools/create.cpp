// qvtool create DIR: the empty files of a data folder and its help file.
#include <filesystem>
#include <fstream>

#include "data/checker.h"
#include "tools/command.h"
#include "tools/help_text.h"
#include "tools/open_file.h"

namespace qv::tool {

namespace fs = std::filesystem;

// Filesystem errors go into ec. A missing path, a plain file or one that cannot be examined all
// get the same "is not a folder" message.
bool requireFolder(const Invocation& inv, const std::string& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    inv.err << "qvtool: " << dir << " is not a folder\n";
    return false;
}

bool createDataFolder(const Invocation& inv, const std::string& dir) {
    std::error_code ec;
    // The result of creating is not checked here. The is_directory test below decides, and it also
    // accepts a folder that already existed.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        inv.err << "qvtool: cannot make the folder " << dir << "\n";
        return false;
    }
    std::string present;
    // Every name is tested before anything is written, so a folder that holds even one of them is
    // refused as a whole and left untouched.
    for (const std::string& name : folderFileNames())
        if (fs::exists(fs::path(dir) / name, ec)) present += " " + name;
    if (!present.empty()) {
        inv.err << "qvtool: " << dir << " already holds" << present << "; nothing was created\n";
        return false;
    }
    std::string message;
    if (!data::createFolder(dir, &message)) {
        inv.err << "qvtool: " << message << "\n";
        return false;
    }
    std::ofstream help(fs::path(dir) / kHelpFileName, std::ios::binary);
    help << helpFileText();
    // flush reports a failed open as well as a failed write, because a stream that never opened
    // stays failed.
    if (!help.flush()) {
        inv.err << "qvtool: cannot write " << kHelpFileName << " in " << dir << "\n";
        return false;
    }
    return true;
}

int runCreate(const Invocation& inv) {
    const std::string& dir = inv.args[0];
    if (!createDataFolder(inv, dir)) return kFault;
    inv.out << "created the empty data files and " << kHelpFileName << " in " << dir << "\n";
    return kSuccess;
}

}  // namespace qv::tool
