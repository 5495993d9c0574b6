#pragma once

#include "core/AccessoryEventListener.h"
#include "platform/hk/AccessoryDelegate.h"
#include "platform/hk/Forward.h"

#include <memory>
#include <set>

namespace Domivo {

// The one object every screen reaches to get at the home platform: it owns the home
// manager for the whole run and is the delegate of every accessory of the shown home.
// Several screens follow the same accessory at once, so the store forwards each
// accessory event to the listeners in accessoryDelegates that answer it.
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

    // The listeners, held strongly; a listener is a member at most once (identity). Callers
    // insert, erase or replace the set directly.
    std::set<std::shared_ptr<AccessoryEventListener>> accessoryDelegates;

    // The forwarding operations: each calls every member that answers the event, once,
    // walking over the members present when the event arrived (a listener may change
    // the set from inside its handler; that counts from the next event on). The rename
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
    // Shared by the three one-argument events: forwards `method` to the members answering `event`.
    void forward(unsigned event,
                 void (hk::AccessoryDelegate::*method)(const std::shared_ptr<hk::Accessory>&),
                 const std::shared_ptr<hk::Accessory>& accessory);
    // The members that answer `event`, taken now.
    std::vector<std::shared_ptr<AccessoryEventListener>> membersAnswering(unsigned event) const;
};

}  // namespace Domivo
