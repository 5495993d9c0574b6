#include "platform/db/LogSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace db {
namespace {

// fdatasync, again when a signal interrupts it; the reason on failure.
std::optional<std::string> syncData(int descriptor) {
    int result;
    do result = ::fdatasync(descriptor);
    while (result != 0 && errno == EINTR);
    if (result == 0) return std::nullopt;
    return "the log could not be written to disk: " + std::generic_category().message(errno);
}

int openLog(const std::string& walPath) {
    // Never made here: the log is SQLite's, and exists while the database is open in WAL mode.
    return ::open(walPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
}

}  // namespace

std::unique_ptr<LogSyncThread> LogSyncThread::open(const std::string& walPath, runloop::RunLoop& loop) {
    int descriptor = openLog(walPath);
    if (descriptor < 0) return nullptr;
    return std::make_unique<LogSyncThread>(descriptor, loop);
}

LogSyncThread::LogSyncThread(int descriptor, runloop::RunLoop& loop)
    : descriptor_(descriptor), loop_(loop), thread_([this] { work(); }) {}

LogSyncThread::~LogSyncThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(descriptor_);
}

void LogSyncThread::request(Answer answer) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(answer));
    }
    wake_.notify_one();
}

void LogSyncThread::waitUntilAnswered() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return waiting_.empty() && !syncing_; });
}

void LogSyncThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, and everything asked has been answered
        // Every request taken here was made after its commit returned, so this one sync
        // covers all of them.
        std::vector<Answer> answers = std::move(waiting_);
        waiting_.clear();
        syncing_ = true;
        lock.unlock();
        std::optional<std::string> failure = syncData(descriptor_);
        loop_.post([answers = std::move(answers), failure] {
            for (const auto& answer : answers) answer(failure);
        });
        lock.lock();
        syncing_ = false;
        answered_.notify_all();
    }
}

LogSyncOnLoop::LogSyncOnLoop(const std::string& walPath, runloop::RunLoop& loop)
    : descriptor_(openLog(walPath)), openError_(descriptor_ < 0 ? errno : 0), loop_(loop) {}

LogSyncOnLoop::~LogSyncOnLoop() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void LogSyncOnLoop::request(Answer answer) {
    std::optional<std::string> failure =
        descriptor_ < 0 ? "the log could not be opened: " + std::generic_category().message(openError_)
                        : syncData(descriptor_);
    loop_.post([answer = std::move(answer), failure = std::move(failure)] { answer(failure); });
}

}  // namespace db
