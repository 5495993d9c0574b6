#pragma once

#include "platform/db/LoadedHome.h"
#include "platform/hk/HomeStorage.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace db {

// Hands a loaded home's accessories out a part at a time, as the taker asks for them: each
// home's in order, at most `perPart` at a time, characteristics filled in. The parts are made
// on a thread of their own while the taker takes the ones before them: their records then
// come from that thread's allocator arena and never fill the holes between the objects the
// taker builds from them, so both can be freed and given back whole. A part or two wait at
// the most, and each is freed once taken. `made` (when set) hears of each part before it
// waits to be taken, on a second thread of its own (so that what it does for a part overlaps
// the making of the next), or on the making thread when no second thread is to be had.
class PartMaker final : public hk::HomeStorage::PartSource {
public:
    // Moves everything but the homes' accessories to `rest` first.
    PartMaker(LoadedHome home, hk::Snapshot& rest, std::size_t perPart, hk::HomeStorage::PartMade made);
    // Stops making parts (those not taken are dropped).
    ~PartMaker() override;
    PartMaker(const PartMaker&) = delete;
    PartMaker& operator=(const PartMaker&) = delete;

    // Hands the next part to `parts`; false once every part was taken. What making a part
    // threw is thrown here, after the parts made before it.
    bool takeNext(const hk::HomeStorage::AccessoryParts& parts) override;

private:
    struct Part {
        std::size_t home;
        std::vector<hk::AccessoryRecord> accessories;
    };
    void make();
    // The second thread's work: tells `made` of each part made, then lets it be taken.
    void tell();

    LoadedHome home_;
    std::vector<std::vector<hk::AccessoryRecord>> accessories_;  // each home's, characteristics still apart
    std::size_t perPart_;
    hk::HomeStorage::PartMade made_;
    std::size_t partsWaiting_ = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Part> filled_;  // made, `made` not yet told of it (when the teller runs)
    std::deque<Part> ready_;
    bool allMade_ = false;  // every part is in ready_ (or making them failed)
    bool allFilled_ = false;  // every part went to filled_ (or making them failed)
    bool stopped_ = false;  // the taker went away
    std::exception_ptr failure_;
    std::thread teller_;
    std::thread maker_;
};

}  // namespace db
