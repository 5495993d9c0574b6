#pragma once

#include "platform/base/ObserverList.h"
#include "platform/hk/Forward.h"
#include "platform/hk/HomeDelegate.h"
#include "platform/hk/HomeManagerDelegate.h"

#include <memory>

namespace Domivo {

// The one delegate of the home manager and of the shown home, shared by the home screens of
// every scene (each browser tab has its own): the platform keeps one delegate per object,
// while each scene's home screen must hear every event. Each event goes to every subscribed
// screen, in the order they subscribed, with ObserverList's rules for changes made during a
// notification.
//
// A screen that subscribes after the manager has reported its homes hears
// homeManagerDidUpdateHomes once on its own (posted to the loop, as the platform would), so
// a scene opened later shows the home at once.
//
// A change that a screen makes through the shared manager is confirmed by its completion
// only, never echoed to the delegates; the screen that made it tells the other scenes with
// tellOthers(), so that a home added or an accessory removed in one shows in every other.
class HomeEventFanout final : public hk::HomeManagerDelegate,
                              public hk::HomeDelegate,
                              public std::enable_shared_from_this<HomeEventFanout> {
public:
    explicit HomeEventFanout(std::weak_ptr<hk::HomeManager> manager);

    // Subscribes a home screen (a HomeManagerDelegate and a HomeDelegate) until the returned
    // subscription goes. The first subscription makes this the manager's delegate.
    template <class Screen>
    [[nodiscard]] base::Subscription subscribe(const std::shared_ptr<Screen>& screen) {
        return subscribe(std::weak_ptr<hk::HomeManagerDelegate>(screen), *screen, *screen);
    }
    bool isSubscribed(const hk::HomeManagerDelegate& screen) const;
    std::size_t screenCount() const;

    // Calls `call` on every subscribed screen except `self` (the one that made the change).
    void tellOthers(const hk::HomeDelegate& self, const std::function<void(hk::HomeDelegate&)>& call);
    void tellOthers(const hk::HomeManagerDelegate& self, const std::function<void(hk::HomeManagerDelegate&)>& call);

    // True while an event goes to a screen other than the first: a line that the platform's
    // event makes a screen write is then written once, not once per scene.
    bool repeatsEvent() const { return repeating_; }

    // ---- hk::HomeManagerDelegate ----
    void homeManagerDidUpdateHomes(const std::shared_ptr<hk::HomeManager>& manager) override;
    void homeManagerDidUpdatePrimaryHome(const std::shared_ptr<hk::HomeManager>& manager) override;

    // ---- hk::HomeDelegate ----
    void didAddAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>& accessory) override;
    void didRemoveAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Accessory>& accessory) override;
    void didAddRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didRemoveRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didUpdateNameForRoom(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room) override;
    void didUpdateRoomForAccessory(const std::shared_ptr<hk::Home>& home, const std::shared_ptr<hk::Room>& room,
                                   const std::shared_ptr<hk::Accessory>& accessory) override;
    void didEncounterErrorForAccessory(const std::shared_ptr<hk::Home>& home, const hk::Error& error,
                                       const std::shared_ptr<hk::Accessory>& accessory) override;

private:
    base::Subscription subscribe(std::weak_ptr<hk::HomeManagerDelegate> screen, hk::HomeManagerDelegate& managerEvents,
                                 hk::HomeDelegate& homeEvents);

    std::weak_ptr<hk::HomeManager> manager_;
    bool homesReported_ = false;
    bool repeating_ = false;
    base::ObserverList<hk::HomeManagerDelegate> managerScreens_;
    base::ObserverList<hk::HomeDelegate> homeScreens_;
};

}  // namespace Domivo
