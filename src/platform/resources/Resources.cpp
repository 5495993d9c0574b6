/*
 * Resolves the resource folder and paths beneath it, preferring an override to a lookup whose
 * result is kept for the process.
 */
#include "platform/resources/Resources.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include <unistd.h>

namespace resources {

namespace {

std::optional<std::filesystem::path>& overrideDir() {
    static std::optional<std::filesystem::path> dir;
    return dir;
}

std::filesystem::path executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path find() {
    // An empty variable counts as unset; a set one is returned without checking that the folder
    // exists.
    if (const char* env = std::getenv("DOMIVO_RESOURCES"); env && *env) return env;
    std::error_code ec;
    auto installed = executableDir() / ".." / "share" / "domivo";
    if (std::filesystem::is_directory(installed / "web", ec)) return std::filesystem::weakly_canonical(installed, ec);
    return DOMIVO_SOURCE_RESOURCES;
}

}  // namespace

const std::filesystem::path& directory() {
    if (overrideDir()) return *overrideDir();
    // Searched once, on the first call without an override, so later changes to the environment
    // have no effect.
    static const std::filesystem::path found = find();
    return found;
}

std::filesystem::path path(std::string_view relative) { return directory() / std::filesystem::path(relative); }

void setDirectory(std::filesystem::path dir) { overrideDir() = std::move(dir); }

}  // namespace resources
