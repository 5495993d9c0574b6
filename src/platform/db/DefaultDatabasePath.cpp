#include "platform/db/DefaultDatabasePath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace db {
namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return ".";
}

// mkdir -p, each folder it makes private to the user; existing folders keep their mode.
void makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        ::mkdir(partial.c_str(), 0700);  // EEXIST for every folder that is already there
    }
}

}  // namespace

std::string defaultDatabasePath() {
    std::filesystem::path data;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        data = xdg;
    } else {
        data = std::filesystem::path(homeFolder()) / ".local" / "share";
    }
    std::filesystem::path folder = data / "domivo";
    makeFolders(folder);
    return (folder / "home.db").string();
}

}  // namespace db
