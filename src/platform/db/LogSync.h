#pragma once

#include "platform/runloop/RunLoop.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace db {

// Makes the write-ahead log ("-wal") durable away from the loop. A commit made with
// synchronous=NORMAL is in the log and in the operating system, not yet on disk; a request
// made after it is answered, on the main loop, once it is on disk, or with why it is not.
class LogSync {
public:
    // Called on the loop with nothing on success, else the reason the log is not on disk.
    using Answer = std::function<void(std::optional<std::string> failure)>;

    virtual ~LogSync() = default;
    // From the loop's thread (or a thread the loop waits for), after the commits to be synced.
    virtual void request(Answer answer) = 0;
    // Waits until every request made so far has been answered (its answer posted to the loop).
    virtual void waitUntilAnswered() = 0;
};

// The log synced by fdatasync on a thread of its own, through a descriptor of its own of the
// same "-wal" file (on Linux, fdatasync writes back the file's dirty pages whoever wrote them).
// Requests that arrive while a sync runs share the next one. SQLite never replaces or removes
// the log while a connection has the database open, and it restarts the log from its start
// only after a checkpoint has synced the log and then the database: a frame this sync is to
// write out is never overwritten before it is on disk. The descriptor is held open for the
// worker's lifetime, so that a write-back error the kernel records against the file is
// reported to it. SQLite keeps no locks on the "-wal" file (its locks are on "-shm" and the
// database), so closing this descriptor releases none of them.
class LogSyncThread final : public LogSync {
public:
    // Null when the log cannot be opened (errno says why).
    static std::unique_ptr<LogSyncThread> open(const std::string& walPath, runloop::RunLoop& loop);
    ~LogSyncThread() override;  // answers what was asked, then stops
    LogSyncThread(const LogSyncThread&) = delete;
    LogSyncThread& operator=(const LogSyncThread&) = delete;

    void request(Answer answer) override;
    void waitUntilAnswered() override;

    LogSyncThread(int descriptor, runloop::RunLoop& loop);

private:
    void work();

    int descriptor_;
    runloop::RunLoop& loop_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable answered_;
    std::vector<Answer> waiting_;
    bool syncing_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: started once everything it uses is made
};

// The log synced on the loop itself, each answer posted for the next turn: what a test that
// counts the loop's turns uses, as its order and its turns do not depend on another thread.
class LogSyncOnLoop final : public LogSync {
public:
    LogSyncOnLoop(const std::string& walPath, runloop::RunLoop& loop);
    ~LogSyncOnLoop() override;
    LogSyncOnLoop(const LogSyncOnLoop&) = delete;
    LogSyncOnLoop& operator=(const LogSyncOnLoop&) = delete;

    void request(Answer answer) override;
    void waitUntilAnswered() override {}

private:
    int descriptor_;  // -1 when the log could not be opened: every request then fails
    int openError_ = 0;
    runloop::RunLoop& loop_;
};

}  // namespace db
