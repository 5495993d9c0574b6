#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace oslog {

// Where a line came from: the log channel, or standard output (the screens' error lines).
enum class Channel { log, standardOutput };

struct Message {
    std::uint64_t sequence = 0;                  // 1, 2, 3 ... in order of arrival
    std::chrono::system_clock::time_point time;  // for display only; nothing depends on it
    Channel channel = Channel::log;
    std::string subsystem;  // empty for standard output
    std::string category;   // empty for standard output
    std::string text;
};

// The in-memory ring of recent messages that the console pane shows. Thread-safe.
class LogRing {
public:
    static constexpr std::size_t defaultCapacity = 2000;

    static LogRing& shared();
    explicit LogRing(std::size_t capacity = defaultCapacity);

    void append(Channel channel, std::string subsystem, std::string category, std::string text);
    std::vector<Message> snapshot() const;
    std::vector<Message> since(std::uint64_t afterSequence) const;  // messages with a greater sequence
    std::uint64_t lastSequence() const;
    void clear();  // tests only

    // Called (on the appending thread) after each append; returns a token for removal.
    using Observer = std::function<void(const Message&)>;
    int addObserver(Observer observer);
    void removeObserver(int token);

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::deque<Message> messages_;
    std::uint64_t next_ = 1;
    std::vector<std::pair<int, Observer>> observers_;
    int nextToken_ = 1;
};

}  // namespace oslog
