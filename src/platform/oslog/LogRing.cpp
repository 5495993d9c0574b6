#include "platform/oslog/LogRing.h"

#include <algorithm>
#include <new>

namespace oslog {

LogRing& LogRing::shared() {
    // Never destroyed: code running during the process's exit may still log.
    struct Holder {
        union {
            LogRing ring;
        };
        Holder() { new (&ring) LogRing(); }
        ~Holder() {}
    };
    static Holder holder;
    return holder.ring;
}

LogRing::LogRing(std::size_t capacity) : capacity_(capacity) {}

void LogRing::append(Channel channel, std::string subsystem, std::string category, std::string text) {
    Message message;
    std::vector<std::pair<int, Observer>> observers;
    {
        std::lock_guard lock(mutex_);
        message.sequence = next_++;
        message.time = std::chrono::system_clock::now();
        message.channel = channel;
        message.subsystem = std::move(subsystem);
        message.category = std::move(category);
        message.text = std::move(text);
        messages_.push_back(message);
        while (messages_.size() > capacity_) messages_.pop_front();
        observers = observers_;
    }
    // Outside the lock, so an observer may log or read the ring itself.
    for (const auto& [token, observer] : observers) observer(message);
}

std::vector<Message> LogRing::snapshot() const {
    std::lock_guard lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

std::vector<Message> LogRing::since(std::uint64_t afterSequence) const {
    std::lock_guard lock(mutex_);
    // Sequences in the ring are consecutive, so the first wanted message is found by offset.
    if (messages_.empty() || afterSequence >= messages_.back().sequence) return {};
    std::uint64_t first = messages_.front().sequence;
    std::size_t skip = afterSequence < first ? 0 : static_cast<std::size_t>(afterSequence - first + 1);
    return {messages_.begin() + static_cast<std::ptrdiff_t>(skip), messages_.end()};
}

std::uint64_t LogRing::lastSequence() const {
    std::lock_guard lock(mutex_);
    return next_ - 1;
}

void LogRing::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();  // sequences keep counting, so readers that follow since() stay in step
}

int LogRing::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    int token = nextToken_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void LogRing::removeObserver(int token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

}  // namespace oslog
