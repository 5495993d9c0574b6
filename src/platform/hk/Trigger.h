#pragma once

#include "platform/hk/DateComponents.h"
#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hk {

// An automation of a home: when it fires, it runs its action sets. Made by the caller
// (EventTrigger, TimerTrigger), then added to a home with Home::addTrigger; linking action
// sets and enabling work only once it belongs to a home. New triggers are disabled.
class Trigger : public std::enable_shared_from_this<Trigger> {
public:
    virtual ~Trigger() = default;

    const std::string& name() const { return name_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    bool isEnabled() const { return enabled_; }
    const std::vector<std::shared_ptr<ActionSet>>& actionSets() const { return actionSets_; }
    // The home the trigger was added to; none before Home::addTrigger succeeded.
    std::shared_ptr<Home> home() const { return home_.lock(); }
    // When the trigger last fired while this process ran (kept by the trigger engine); none before.
    const std::optional<Date>& lastFireDate() const { return lastFireDate_; }

    // Links an action set of the same home. Errors: the trigger belongs to no home
    // (objectNotFound), the action set belongs to another home (invalidParameter), it is
    // linked already (objectAlreadyExists).
    void addActionSet(std::shared_ptr<ActionSet> actionSet, Completion done);
    void removeActionSet(std::shared_ptr<ActionSet> actionSet, Completion done);
    // Enables or disables the trigger. Error: the trigger belongs to no home (objectNotFound).
    void enable(bool enabled, Completion done);

    // One line, e.g. EventTrigger "Morning" (disabled)
    virtual std::string description() const = 0;
    // Everything a log reader wants: kind, name, state, action sets and the kind's own fields.
    virtual std::string debugDescription() const = 0;

protected:
    Trigger(std::string name, Uuid identifier);
    // "enabled: NO, actionSets: [\"Good Night\"]"
    std::string commonDebugFields() const;

private:
    friend class ModelWriter;
    std::string name_;
    Uuid uniqueIdentifier_;
    bool enabled_ = false;
    std::vector<std::shared_ptr<ActionSet>> actionSets_;
    std::weak_ptr<Home> home_;
    std::optional<Date> lastFireDate_;
};

}  // namespace hk
