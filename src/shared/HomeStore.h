#pragma once

#include "platform/base/ObserverList.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/Forward.h"
#include "shared/AccessoryEventListener.h"
#include "shared/HomeEventFanout.h"

#include <cstddef>
#include <memory>

namespace Domivo {

// The one object every screen reaches to get at the home platform: it owns the home
// manager for the whole run and is the delegate of every accessory of the shown home.
// Several screens follow the same accessory at once, so the store forwards each
// accessory event to the subscribed listeners that answer it.
//
// Everything here runs on the main loop; only the first call of shared() is safe
// against concurrent callers.
class HomeStore final : public hk::AccessoryDelegate {
public:
    // The store of the process, made on first access (with the home manager) and kept
    // until the process ends.
    static const std::shared_ptr<HomeStore>& shared();

    // The application uses shared(); a separate store is made only by tests of the
    // forwarding itself.
    explicit HomeStore(std::shared_ptr<hk::HomeManager> manager);

    // The platform's home manager, made once with the platform's default environment.
    const std::shared_ptr<hk::HomeManager> homeManager;

    // The delegate of the home manager and of the shown home, shared by the home screens of
    // every scene (see HomeEventFanout).
    const std::shared_ptr<HomeEventFanout>& homeEvents() const { return homeEvents_; }

    // Makes `listener` a listener until the returned subscription is reset or destroyed. The
    // store holds no reference to it: a screen keeps its subscription as a member, so it
    // leaves the list before it goes away, and replacing that member never lists it twice.
    [[nodiscard]] base::Subscription subscribe(AccessoryEventListener& listener);
    // Whether `listener` is subscribed, and how many are (for tests and diagnostics).
    bool isSubscribed(const AccessoryEventListener& listener) const;
    std::size_t listenerCount() const;

    // The forwarding operations: each calls every listener that answers the event, once, in
    // the order they subscribed. A listener may subscribe or unsubscribe (itself or another)
    // from inside its handler: one subscribed then is first called at the next event, one
    // unsubscribed then is not called any more, not even for the event under way. The rename
    // flows call them too, once the platform has confirmed a rename.
    void accessoryDidUpdateName(const std::shared_ptr<hk::Accessory>& accessory) override;
    void accessoryDidUpdateReachability(const std::shared_ptr<hk::Accessory>& accessory) override;
    void accessoryDidUpdateServices(const std::shared_ptr<hk::Accessory>& accessory) override;
    void didUpdateNameForService(const std::shared_ptr<hk::Accessory>& accessory,
                                 const std::shared_ptr<hk::Service>& service) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<hk::Accessory>& accessory,
                                         const std::shared_ptr<hk::Service>& service,
                                         const std::shared_ptr<hk::Characteristic>& characteristic) override;

private:
    // Calls `call(listener)` for each listener whose mask, read at its turn, has `event`.
    template <class Call>
    void forward(unsigned event, Call&& call);

    base::ObserverList<AccessoryEventListener> listeners_;
    std::shared_ptr<HomeEventFanout> homeEvents_;
};

}  // namespace Domivo
