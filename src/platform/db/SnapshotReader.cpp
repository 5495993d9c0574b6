#include "platform/db/SnapshotReader.h"

#include "platform/db/Columns.h"
#include "platform/db/Connection.h"
#include "platform/db/JsonCodec.h"

#include <stdexcept>
#include <unordered_map>

namespace db {
namespace {

// Rows arrive grouped by parent; the parent is looked up once per group.
template <class Parent>
class ParentIndex {
public:
    void add(const hk::Uuid& id, Parent* parent) { byId_.emplace(id, parent); }

    Parent& find(const hk::Uuid& id, const char* child) {
        if (!last_ || id != lastId_) {
            auto it = byId_.find(id);
            if (it == byId_.end()) throw std::invalid_argument(std::string("a ") + child + " without its owner");
            last_ = it->second;
            lastId_ = id;
        }
        return *last_;
    }

private:
    std::unordered_map<hk::Uuid, Parent*> byId_;
    Parent* last_ = nullptr;
    hk::Uuid lastId_;
};

}  // namespace

hk::Snapshot SnapshotReader::read() {
    hk::Snapshot snapshot;

    Statement homes = connection_.prepare(
        "SELECT id, name, is_primary, entire_room_id, entire_room_name FROM homes ORDER BY position");
    while (homes.step()) {
        hk::HomeRecord home;
        home.uniqueIdentifier = Columns::uuid(homes, 0);
        home.name = homes.text(1);
        if (homes.int64(2) != 0) snapshot.primaryHomeIdentifier = home.uniqueIdentifier;
        home.roomForEntireHome.uniqueIdentifier = Columns::uuid(homes, 3);
        home.roomForEntireHome.name = homes.text(4);
        snapshot.homes.push_back(std::move(home));
    }
    // The homes vector is complete: pointers into it stay valid from here on.
    ParentIndex<hk::HomeRecord> homeIndex;
    for (auto& home : snapshot.homes) homeIndex.add(home.uniqueIdentifier, &home);

    Statement rooms = connection_.prepare("SELECT home_id, id, name FROM rooms ORDER BY home_id, position");
    while (rooms.step()) {
        homeIndex.find(Columns::uuid(rooms, 0), "room").rooms.push_back({Columns::uuid(rooms, 1), rooms.text(2)});
    }

    Statement accessories = connection_.prepare(
        "SELECT home_id, id, name, room_id, category_type, manufacturer, model, firmware_version, is_bridged, "
        "bridged_ids, is_blocked, supports_identify, device_kind, device_state "
        "FROM accessories ORDER BY home_id, position");
    while (accessories.step()) {
        hk::AccessoryRecord a;
        a.uniqueIdentifier = Columns::uuid(accessories, 1);
        a.name = accessories.text(2);
        a.roomIdentifier = Columns::optionalUuid(accessories, 3);
        a.categoryType = accessories.text(4);
        a.manufacturer = accessories.optionalText(5);
        a.model = accessories.optionalText(6);
        a.firmwareVersion = accessories.optionalText(7);
        a.isBridged = accessories.int64(8) != 0;
        a.bridgedAccessoryIdentifiers = Columns::uuidList(accessories, 9);
        a.isBlocked = accessories.int64(10) != 0;
        a.supportsIdentify = accessories.int64(11) != 0;
        a.deviceKind = accessories.text(12);
        auto state = accessories.blobView(13);
        a.deviceState.assign(reinterpret_cast<const char*>(state.data()), state.size());
        homeIndex.find(Columns::uuid(accessories, 0), "accessory").accessories.push_back(std::move(a));
    }
    ParentIndex<hk::AccessoryRecord> accessoryIndex;
    for (auto& home : snapshot.homes) {
        for (auto& a : home.accessories) accessoryIndex.add(a.uniqueIdentifier, &a);
    }

    Statement services = connection_.prepare(
        "SELECT accessory_id, id, service_type, name, associated_service_type, localized_description, is_primary, "
        "is_user_interactive FROM services ORDER BY accessory_id, position");
    while (services.step()) {
        hk::ServiceRecord s;
        s.uniqueIdentifier = Columns::uuid(services, 1);
        s.serviceType = services.text(2);
        s.name = services.text(3);
        s.associatedServiceType = services.optionalText(4);
        s.localizedDescription = services.optionalText(5);
        s.isPrimaryService = services.int64(6) != 0;
        s.isUserInteractive = services.int64(7) != 0;
        accessoryIndex.find(Columns::uuid(services, 0), "service").services.push_back(std::move(s));
    }
    ParentIndex<hk::ServiceRecord> serviceIndex;
    for (auto& home : snapshot.homes) {
        for (auto& a : home.accessories) {
            for (auto& s : a.services) serviceIndex.add(s.uniqueIdentifier, &s);
        }
    }

    Statement characteristics = connection_.prepare(
        "SELECT service_id, id, characteristic_type, localized_description, properties, has_metadata, format, "
        "units, minimum_kind, minimum, maximum_kind, maximum, step_kind, step, max_length, manufacturer_description, "
        "value_kind, value FROM characteristics ORDER BY service_id, position");
    while (characteristics.step()) {
        const Statement& row = characteristics;
        hk::CharacteristicRecord c;
        c.uniqueIdentifier = Columns::uuid(row, 1);
        c.characteristicType = row.text(2);
        c.localizedDescription = row.optionalText(3);
        c.properties = Columns::textList(row.text(4));
        if (row.int64(5) != 0) {
            hk::Metadata m;
            m.format = row.optionalText(6);
            m.units = row.optionalText(7);
            m.minimumValue = Columns::number(row, 8);
            m.maximumValue = Columns::number(row, 10);
            m.stepValue = Columns::number(row, 12);
            if (!row.isNull(14)) m.maxLength = row.integer(14);
            m.manufacturerDescription = row.optionalText(15);
            c.metadata = std::move(m);
        }
        c.value = Columns::value(row, 16);
        serviceIndex.find(Columns::uuid(row, 0), "characteristic").characteristics.push_back(std::move(c));
    }

    Statement actionSets =
        connection_.prepare("SELECT home_id, id, name FROM action_sets ORDER BY home_id, position");
    while (actionSets.step()) {
        hk::ActionSetRecord set;
        set.uniqueIdentifier = Columns::uuid(actionSets, 1);
        set.name = actionSets.text(2);
        homeIndex.find(Columns::uuid(actionSets, 0), "action set").actionSets.push_back(std::move(set));
    }
    ParentIndex<hk::ActionSetRecord> actionSetIndex;
    for (auto& home : snapshot.homes) {
        for (auto& set : home.actionSets) actionSetIndex.add(set.uniqueIdentifier, &set);
    }

    Statement actions = connection_.prepare(
        "SELECT action_set_id, id, characteristic_id, target_kind, target FROM actions "
        "ORDER BY action_set_id, position");
    while (actions.step()) {
        hk::ActionRecord action;
        action.uniqueIdentifier = Columns::uuid(actions, 1);
        action.characteristicIdentifier = Columns::uuid(actions, 2);
        action.targetValue = Columns::value(actions, 3);
        actionSetIndex.find(Columns::uuid(actions, 0), "action").actions.push_back(std::move(action));
    }

    Statement triggers = connection_.prepare(
        "SELECT home_id, id, kind, name, is_enabled, details FROM triggers ORDER BY home_id, position");
    while (triggers.step()) {
        hk::TriggerRecord t;
        t.uniqueIdentifier = Columns::uuid(triggers, 1);
        std::string kind = triggers.text(2);
        if (kind == "timer") {
            t.kind = hk::TriggerRecord::Kind::timer;
        } else if (kind == "event") {
            t.kind = hk::TriggerRecord::Kind::event;
        } else {
            throw std::invalid_argument("unknown trigger kind: " + kind);
        }
        t.name = triggers.text(3);
        t.isEnabled = triggers.int64(4) != 0;
        JsonCodec::decodeDetails(nlohmann::json::parse(triggers.text(5)), t);
        homeIndex.find(Columns::uuid(triggers, 0), "trigger").triggers.push_back(std::move(t));
    }
    ParentIndex<hk::TriggerRecord> triggerIndex;
    for (auto& home : snapshot.homes) {
        for (auto& t : home.triggers) triggerIndex.add(t.uniqueIdentifier, &t);
    }

    Statement links = connection_.prepare(
        "SELECT trigger_id, action_set_id FROM trigger_action_sets ORDER BY trigger_id, position");
    while (links.step()) {
        triggerIndex.find(Columns::uuid(links, 0), "trigger link").actionSetIdentifiers.push_back(Columns::uuid(links, 1));
    }
    return snapshot;
}

}  // namespace db
