#include "platform/db/LoadedHome.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace db {

void LoadedHome::fill(hk::AccessoryRecord& accessory, std::size_t& next) {
    for (auto& service : accessory.services) {
        auto& loaded = characteristics.at(next++).list;
        service.characteristics.reserve(loaded.size());
        for (auto& c : loaded) {
            hk::CharacteristicRecord& record = service.characteristics.emplace_back(kinds.at(c.kind));
            record.uniqueIdentifier = c.uniqueIdentifier;
            record.value = std::move(c.value);
        }
        std::vector<LoadedCharacteristic>().swap(loaded);
    }
}

hk::Snapshot LoadedHome::expand() && {
    std::size_t next = 0;
    for (auto& home : snapshot.homes) {
        for (auto& accessory : home.accessories) fill(accessory, next);
    }
    characteristics.clear();
    kinds.clear();
    return std::move(snapshot);
}

void LoadedHome::handOut(hk::Snapshot& rest, std::size_t perPart, const hk::HomeStorage::AccessoryParts& parts) && {
    perPart = std::max<std::size_t>(perPart, 1);
    std::vector<std::vector<hk::AccessoryRecord>> accessories;
    accessories.reserve(snapshot.homes.size());
    for (auto& home : snapshot.homes) accessories.push_back(std::exchange(home.accessories, {}));
    rest = std::move(snapshot);
    snapshot = hk::Snapshot{};

    // The parts are made on a thread of their own while this one takes the ones before them:
    // their records then come from that thread's allocator arena and never fill the holes
    // between the objects the caller builds from them, so both can be freed and given back
    // whole. A part or two wait at the most.
    struct Part {
        std::size_t home;
        std::vector<hk::AccessoryRecord> accessories;
    };
    std::size_t partsWaiting = 2;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Part> ready;
    bool made = false;      // every part is in `ready`
    bool stopped = false;   // the taker gave up (what it was handed threw)
    std::exception_ptr failure;

    auto make = [&] {
        try {
            std::size_t next = 0;
            for (std::size_t home = 0; home < accessories.size(); ++home) {
                auto& all = accessories[home];
                for (std::size_t first = 0; first < all.size(); first += perPart) {
                    auto begin = all.begin() + static_cast<std::ptrdiff_t>(first);
                    auto end = all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), first + perPart));
                    Part part{home, {std::make_move_iterator(begin), std::make_move_iterator(end)}};
                    for (auto& accessory : part.accessories) fill(accessory, next);
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return ready.size() < partsWaiting || stopped; });
                    if (stopped) return;
                    ready.push_back(std::move(part));
                    changed.notify_all();
                }
                std::vector<hk::AccessoryRecord>().swap(all);
            }
        } catch (...) {
            std::lock_guard lock(mutex);
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex);
        made = true;
        changed.notify_all();
    };
    auto take = [&] {
        for (;;) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !ready.empty() || made; });
            if (ready.empty()) break;
            Part part = std::move(ready.front());
            ready.pop_front();
            changed.notify_all();
            lock.unlock();
            parts(part.home, part.accessories);
        }
        if (failure) std::rethrow_exception(failure);
    };

    std::thread maker;
    try {
        maker = std::thread(make);
    } catch (const std::system_error&) {
        partsWaiting = std::numeric_limits<std::size_t>::max();  // nothing is taken meanwhile
        make();  // no thread to be had: make every part here first
    }
    try {
        take();
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            stopped = true;
            changed.notify_all();
        }
        if (maker.joinable()) maker.join();
        throw;
    }
    if (maker.joinable()) maker.join();
    characteristics.clear();
    kinds.clear();
}

}  // namespace db
