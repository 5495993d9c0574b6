/*
 * Relays what the home manager and the home report to the subscribed screens. A screen enters two
 * lists in one step, one for manager events and one for home events, and leaves both when its
 * subscription goes. Platform events run through a whole list, while tellOthers() walks the same
 * lists but passes over the screen that made the change. The manager is held weakly, so nothing
 * here keeps it alive.
 */
#include "shared/HomeEventFanout.h"

#include "platform/hk/HomeManager.h"
#include "platform/runloop/RunLoop.h"

namespace Domivo {

// The delegate can't be set here: weak_from_this() gives an empty pointer until a shared_ptr owns
// the object, so that step waits for subscribe().
HomeEventFanout::HomeEventFanout(std::weak_ptr<hk::HomeManager> manager) : manager_(std::move(manager)) {}

base::Subscription HomeEventFanout::subscribe(std::weak_ptr<hk::HomeManagerDelegate> screen,
                                              hk::HomeManagerDelegate& managerEvents, hk::HomeDelegate& homeEvents) {
    auto manager = manager_.lock();
    // The size has to be read before the screen is added below. A list that has emptied and fills
    // again sets the delegate once more.
    if (manager && managerScreens_.size() == 0) manager->setDelegate(weak_from_this());
    // Both halves go together; a Subscription is move-only, so the pair is shared.
    auto both = std::make_shared<std::pair<base::Subscription, base::Subscription>>(
        managerScreens_.subscribe(managerEvents), homeScreens_.subscribe(homeEvents));
    if (homesReported_ && manager) {
        std::weak_ptr<HomeEventFanout> self = weak_from_this();
        std::weak_ptr<std::pair<base::Subscription, base::Subscription>> still = both;
        // The call holds only weak pointers, so waiting in the loop it keeps no screen, manager or
        // subscription alive. When it runs, each must still exist and the subscription must still
        // be active, so a screen that left in the meantime hears nothing. It goes straight to the
        // one new screen, not through the list, so the others don't hear the event again.
        runloop::RunLoop::main().post([self, screen, still, weakManager = manager_] {
            auto fanout = self.lock();
            auto target = screen.lock();
            auto manager = weakManager.lock();
            auto subscribed = still.lock();
            if (fanout && target && manager && subscribed && subscribed->first.active())
                target->homeManagerDidUpdateHomes(manager);
        });
    }
    // This closure is the lasting owner of the pair; the posted call above sees it only weakly.
    return base::Subscription([both] {
        both->first.reset();
        both->second.reset();
    });
}

bool HomeEventFanout::isSubscribed(const hk::HomeManagerDelegate& screen) const {
    return managerScreens_.contains(screen);
}

std::size_t HomeEventFanout::screenCount() const { return managerScreens_.size(); }

void HomeEventFanout::tellOthers(const hk::HomeDelegate& self, const std::function<void(hk::HomeDelegate&)>& call) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) {
        // Screens are told apart by address, so a `self` that isn't subscribed excludes nobody.
        if (&screen != &self) call(screen);
    });
}

void HomeEventFanout::tellOthers(const hk::HomeManagerDelegate& self,
                                 const std::function<void(hk::HomeManagerDelegate&)>& call) {
    managerScreens_.notify([&](hk::HomeManagerDelegate& screen) {
        if (&screen != &self) call(screen);
    });
}

void HomeEventFanout::homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>& manager) {
    // Set before the notification and never cleared, so a screen that subscribes from inside one
    // of these handlers already gets its own posted call.
    homesReported_ = true;
    managerScreens_.notify([&](hk::HomeManagerDelegate& screen) { screen.homeManagerDidUpdateHomes(manager); });
}

void HomeEventFanout::homeManagerDidUpdatePrimaryHome(const std::shared_ptr<hk::HomeManager>& manager) {
    // Leaves homesReported_ alone: only a report of the homes themselves earns later subscribers a
    // call of their own.
    managerScreens_.notify([&](hk::HomeManagerDelegate& screen) { screen.homeManagerDidUpdatePrimaryHome(manager); });
}

void HomeEventFanout::didAddAccessory(const std::shared_ptr<hk::Home>& home,
                                      const std::shared_ptr<hk::Accessory>& accessory) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didAddAccessory(home, accessory); });
}

void HomeEventFanout::didRemoveAccessory(const std::shared_ptr<hk::Home>& home,
                                         const std::shared_ptr<hk::Accessory>& accessory) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didRemoveAccessory(home, accessory); });
}

void HomeEventFanout::didAddRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didAddRoom(home, room); });
}

void HomeEventFanout::didRemoveRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didRemoveRoom(home, room); });
}

void HomeEventFanout::didUpdateNameForRoom(const std::shared_ptr<hk::Home>& home,
                                           const std::shared_ptr<hk::Room>& room) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didUpdateNameForRoom(home, room); });
}

void HomeEventFanout::didUpdateRoomForAccessory(const std::shared_ptr<hk::Home>& home,
                                                const std::shared_ptr<hk::Room>& room,
                                                const std::shared_ptr<hk::Accessory>& accessory) {
    homeScreens_.notify([&](hk::HomeDelegate& screen) { screen.didUpdateRoomForAccessory(home, room, accessory); });
}

void HomeEventFanout::didEncounterErrorForAccessory(const std::shared_ptr<hk::Home>& home, const hk::Error& error,
                                                    const std::shared_ptr<hk::Accessory>& accessory) {
    bool first = true;
    homeScreens_.notify([&](hk::HomeDelegate& screen) {
        // With three screens the flag reads false, true, true during their calls. It has to be set
        // before the call, because a screen asks repeatsEvent() from inside its handler.
        repeating_ = !first;
        first = false;
        screen.didEncounterErrorForAccessory(home, error, accessory);
    });
    // Cleared after the last screen, so that repeatsEvent() is false again between events.
    repeating_ = false;
}

}  // namespace Domivo
