#include "platform/db/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace db {
namespace {

using Reason = OpenError::Reason;

// The owner's process id as the lock file holds it; empty when it cannot be read (the
// owner may not have written it yet).
std::string ownerOf(int fd) {
    char buffer[32] = {};
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return {};
    std::string text(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
    return text;
}

bool sameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void writeOwner(int fd) {
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
}

}  // namespace

DatabaseLock::~DatabaseLock() { release(); }

DatabaseLock::DatabaseLock(DatabaseLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lockPath_(std::move(other.lockPath_)) {}

DatabaseLock& DatabaseLock::operator=(DatabaseLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        lockPath_ = std::move(other.lockPath_);
    }
    return *this;
}

void DatabaseLock::release() {
    if (fd_ < 0) return;
    // Removed while still locked: nobody can take the lock of a file that is about to go.
    if (sameFile(fd_, lockPath_)) ::unlink(lockPath_.c_str());
    ::close(fd_);
    fd_ = -1;
}

base::Result<DatabaseLock, OpenError> DatabaseLock::acquire(const std::string& databasePath) {
    // Beside the file itself, where SQLite keeps its log too: two names of one file (a
    // symbolic link, a relative path) share one lock.
    std::error_code unresolved;
    std::filesystem::path real = std::filesystem::weakly_canonical(databasePath, unresolved);
    std::string lockPath = lockFileName(unresolved ? databasePath : real.string());
    // A few rounds at most: each one that fails found a file its owner had just removed.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            int saved = errno;
            Reason reason = saved == EACCES || saved == EROFS || saved == EPERM ? Reason::readOnly : Reason::cannotOpen;
            return base::failure(OpenError{databasePath, reason,
                             "its lock file \"" + lockPath + "\" cannot be made: " + std::strerror(saved)});
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int saved = errno;
            std::string owner = saved == EWOULDBLOCK ? ownerOf(fd) : std::string();
            ::close(fd);
            if (saved == EWOULDBLOCK) {
                return base::failure(OpenError{databasePath, Reason::inUse, owner.empty() ? std::string() : "pid " + owner});
            }
            return base::failure(OpenError{databasePath, Reason::cannotOpen,
                             "its lock file \"" + lockPath + "\" cannot be locked: " + std::strerror(saved)});
        }
        if (!sameFile(fd, lockPath)) {
            ::close(fd);  // its previous owner removed it between our open and our lock
            continue;
        }
        writeOwner(fd);
        return DatabaseLock(fd, std::move(lockPath));
    }
    return base::failure(OpenError{databasePath, Reason::cannotOpen, "its lock file \"" + lockPath + "\" keeps changing"});
}

}  // namespace db
