#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Uuid.h"

#include <memory>
#include <string>
#include <vector>

namespace hk {

// A named scene of a home: characteristic writes run together. Made by Home::addActionSet.
class ActionSet : public std::enable_shared_from_this<ActionSet> {
public:
    ActionSet(std::string name, Uuid identifier);

    const std::string& name() const { return name_; }
    const Uuid& uniqueIdentifier() const { return uniqueIdentifier_; }
    const std::vector<std::shared_ptr<CharacteristicWriteAction>>& actions() const { return actions_; }
    std::shared_ptr<Home> home() const { return home_.lock(); }

    // Adds a write of a characteristic of the same home (error otherwise: invalidParameter).
    void addAction(std::shared_ptr<CharacteristicWriteAction> action, Completion done);
    void updateName(const std::string& name, Completion done);

    // ActionSet "Good Night" (2 actions)
    std::string description() const;

private:
    friend class ModelWriter;
    std::string name_;
    Uuid uniqueIdentifier_;
    std::vector<std::shared_ptr<CharacteristicWriteAction>> actions_;
    std::weak_ptr<Home> home_;
};

}  // namespace hk
