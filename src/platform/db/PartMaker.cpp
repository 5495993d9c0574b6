/*
 * Makes full accessory records in parts on a thread of its own while the caller collects them with
 * takeNext. The maker fills each part from the compact LoadedHome; when a partMade callback is
 * set, a second thread tells it of each part between the filled_ and ready_ queues. Queues and
 * flags are guarded by mutex_, and every waiter shares changed_, hence notify_all. Limited room in
 * the queues holds the threads back when the caller is slow.
 */
#include "platform/db/PartMaker.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

namespace db {

PartMaker::PartMaker(LoadedHome home, hk::Snapshot& rest, std::size_t perPart, hk::HomeStorage::PartMade made)
    : home_(std::move(home)), perPart_(std::max<std::size_t>(perPart, 1)), made_(std::move(made)) {
    accessories_.reserve(home_.snapshot.homes.size());
    // Taken out before the snapshot moves, so rest is ready when the constructor returns and no
    // thread touches it.
    for (auto& h : home_.snapshot.homes) accessories_.push_back(std::exchange(h.accessories, {}));
    rest = std::move(home_.snapshot);
    home_.snapshot = hk::Snapshot{};
    // Started before the maker, because make() looks at teller_ to choose its queue. Without this
    // thread, make() calls made_ itself.
    if (made_) {
        try {
            teller_ = std::thread([this] { tell(); });
        } catch (const std::system_error&) {
        }
    }
    try {
        maker_ = std::thread([this] { make(); });
    } catch (const std::system_error&) {
        partsWaiting_ = std::numeric_limits<std::size_t>::max();  // nothing is taken meanwhile
        make();  // no thread to be had: make every part here first
    }
}

PartMaker::~PartMaker() {
    {
        // Wakes threads waiting for room that will not come when the caller leaves early, for
        // instance because its callback threw.
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    if (maker_.joinable()) maker_.join();
    if (teller_.joinable()) teller_.join();
}

void PartMaker::make() {
    try {
        std::size_t next = 0;
        for (std::size_t home = 0; home < accessories_.size(); ++home) {
            auto& all = accessories_[home];
            // Five accessories with perPart_ 2 give parts of 2, 2 and 1. The constructor keeps
            // perPart_ at 1 or more, or this loop would not advance.
            for (std::size_t first = 0; first < all.size(); first += perPart_) {
                auto begin = all.begin() + static_cast<std::ptrdiff_t>(first);
                auto end = all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + perPart_));
                Part part{home, {std::make_move_iterator(begin), std::make_move_iterator(end)}};
                for (auto& accessory : part.accessories) home_.fill(accessory, next);
                if (made_ && !teller_.joinable()) made_(part.accessories);
                std::deque<Part>& queue = teller_.joinable() ? filled_ : ready_;
                const std::size_t room = teller_.joinable() ? 1 : partsWaiting_;
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return queue.size() < room || stopped_; });
                if (stopped_) return;
                queue.push_back(std::move(part));
                changed_.notify_all();
            }
            std::vector<hk::AccessoryRecord>().swap(all);
        }
        home_.characteristics.clear();
        home_.kinds.clear();
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (teller_.joinable()) allFilled_ = true;
    else allMade_ = true;
    changed_.notify_all();
}

void PartMaker::tell() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !filled_.empty() || allFilled_ || stopped_; });
        // Parts still queued when allFilled_ is set are told first; only an empty queue ends the
        // loop.
        if (stopped_ || filled_.empty()) break;
        Part part = std::move(filled_.front());
        filled_.pop_front();
        changed_.notify_all();
        lock.unlock();
        try {
            made_(part.accessories);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            break;
        }
        lock.lock();
        changed_.wait(lock, [&] { return ready_.size() < partsWaiting_ || stopped_; });
        if (stopped_) break;
        ready_.push_back(std::move(part));
        changed_.notify_all();
    }
    allMade_ = true;
    changed_.notify_all();
}

bool PartMaker::takeNext(const hk::HomeStorage::AccessoryParts& parts) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || allMade_; });
    if (ready_.empty()) {
        // Parts made before a failure are handed out first, and the exchange makes the exception
        // surface once.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return false;
    }
    Part part = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    lock.unlock();
    parts(part.home, part.accessories);
    return true;
}

}  // namespace db
