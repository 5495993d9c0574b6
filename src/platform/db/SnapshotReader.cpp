#include "platform/db/SnapshotReader.h"

#include "platform/db/Columns.h"
#include "platform/db/Connection.h"
#include "platform/db/ContentError.h"
#include "platform/db/JsonCodec.h"
#include "platform/db/SqliteError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace db {
namespace {

// Prepares a query of one table; a table or column that is missing is a fault of the
// stored contents, reported with the table's name.
Statement prepareTable(Connection& connection, const char* table, const std::string& sql) {
    try {
        return connection.prepare(sql);
    } catch (const SqliteError& error) {
        if ((error.code() & 0xff) != SQLITE_ERROR) throw;
        throw ContentError(table, "", std::string("it cannot be read (") + error.what() + ")");
    }
}

// Which row of a table the current row of `rows` is, for a message: its rowid (the last
// column of the query) where the table has one, its parent and position otherwise.
std::string rowOf(const Statement& rows, bool rowidLast, const char* parentColumn) {
    if (rowidLast) return "row " + std::to_string(rows.int64(rows.columnCount() - 1));
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string parent = "X'";
    for (std::uint8_t byte : rows.blobView(0)) {
        parent += digits[byte >> 4];
        parent += digits[byte & 0xf];
    }
    return std::string("the row of ") + parentColumn + " " + parent + "' at position " + std::to_string(rows.int64(1));
}

// Runs `f` on the current row; whatever it cannot decode is reported with the table and row.
template <class F>
auto decodingRow(const Statement& rows, const char* table, bool rowidLast, const char* parentColumn, F&& f) {
    try {
        return f();
    } catch (const std::exception& error) {
        throw ContentError(table, rowOf(rows, rowidLast, parentColumn), error.what());
    }
}

// The records that own a list of children, by identifier, each with the position of the
// last child attached to it. Rows of one parent mostly arrive together, so the last parent
// found is tried first and the table is asked once per run of rows, not once per row.
template <class Parent>
class ParentIndex {
public:
    struct Entry {
        Parent* parent;
        std::int64_t lastPosition;
    };

    void reserve(std::size_t count) {
        entries_.reserve(count);
        byId_.reserve(count);
    }

    void add(const hk::Uuid& id, Parent* parent) {
        if (byId_.emplace(id, entries_.size()).second)
            entries_.push_back(Entry{parent, std::numeric_limits<std::int64_t>::min()});
    }

    Entry& find(const hk::Uuid& id, const char* child) {
        if (!last_ || id != lastId_) {
            auto it = byId_.find(id);
            if (it == byId_.end()) throw std::invalid_argument(std::string("a ") + child + " without its owner");
            last_ = &entries_[it->second];
            lastId_ = id;
        }
        return *last_;
    }

    template <class F>
    void forEach(F&& f) {
        for (auto& entry : entries_) {
            f(*entry.parent);
            entry.lastPosition = std::numeric_limits<std::int64_t>::min();
        }
        last_ = nullptr;
    }

private:
    std::vector<Entry> entries_;
    std::unordered_map<hk::Uuid, std::size_t> byId_;
    Entry* last_ = nullptr;
    hk::Uuid lastId_;
};

// Reads the children of `table` into their parents' lists (parent column first, then
// position, then `columns` for `decode`, which fills a new child from column 2 on).
//
// The database appends every child after its siblings, so the table's own order already
// has each parent's children in position order, and a plain scan is much faster than
// walking the (parent, position) index. The scan checks that order as it goes; should a
// file hold children in another order, the lists are emptied and read again through the
// index.
//
// Each run of rows of one parent is decoded into a scratch list first and then moved to
// the parent's list, reserved to size, so no list grows by doubling and moving its
// children again.
//
// A row that cannot be decoded, or whose parent is not there, fails the read with a
// ContentError naming the table and the row (its rowid, or for a table without rowids,
// `hasRowid` false, its parent and position).
template <class Parent, class Child, class Decode>
void readChildren(Connection& connection, const char* table, const char* parentColumn, const char* columns,
                  const char* what, ParentIndex<Parent>& parents, std::vector<Child> Parent::*list, Decode decode,
                  bool hasRowid = true) {
    std::vector<Child> run;
    auto read = [&](bool ordered) {
        std::string sql = std::string("SELECT ") + parentColumn + ", position, " + columns;
        if (hasRowid) sql += ", rowid";
        sql += std::string(" FROM ") + table;
        if (ordered) sql += std::string(" ORDER BY ") + parentColumn + ", position";
        Statement rows = prepareTable(connection, table, sql);
        typename ParentIndex<Parent>::Entry* current = nullptr;
        auto attach = [&] {
            if (!current || run.empty()) return;
            auto& children = current->parent->*list;
            children.reserve(children.size() + run.size());
            for (auto& child : run) children.push_back(std::move(child));
            run.clear();
        };
        while (rows.step()) {
            bool inOrder = decodingRow(rows, table, hasRowid, parentColumn, [&] {
                auto& entry = parents.find(Columns::uuid(rows, 0), what);
                if (&entry != current) {
                    attach();
                    current = &entry;
                }
                std::int64_t position = rows.int64(1);
                if (!ordered && position <= entry.lastPosition) return false;
                entry.lastPosition = position;
                decode(rows, run.emplace_back());
                return true;
            });
            if (!inOrder) return false;
        }
        attach();
        return true;
    };
    if (!read(false)) {
        run.clear();
        parents.forEach([&](Parent& parent) { (parent.*list).clear(); });
        read(true);
    }
}

// The rows of one parent that stand together in a part of a table, read on another thread.
template <class Child>
struct Run {
    hk::Uuid parent;
    std::int64_t firstPosition = 0;
    std::int64_t lastPosition = 0;
    bool inOrder = true;  // positions rise from row to row
    std::vector<Child> children;
};

// Reads the rows of `table` with rowid in [from, to) as runs of one parent, in one read
// transaction of `connection`.
template <class Child, class Decode>
std::vector<Run<Child>> readRuns(Connection connection, std::string sql, std::int64_t from, std::int64_t to,
                                 Decode decode) {
    std::vector<Run<Child>> runs;
    connection.exec("BEGIN");
    {
        Statement rows = connection.prepare(sql);
        rows.bind(1, from).bind(2, to);
        while (rows.step()) {
            hk::Uuid parent = Columns::uuid(rows, 0);
            std::int64_t position = rows.int64(1);
            if (runs.empty() || runs.back().parent != parent) {
                runs.push_back(Run<Child>{parent, position, position, true, {}});
            } else {
                Run<Child>& run = runs.back();
                if (position <= run.lastPosition) run.inOrder = false;
                run.lastPosition = position;
            }
            decode(rows, runs.back().children.emplace_back());
        }
    }
    connection.exec("COMMIT");
    return runs;
}

// Attaches runs read on other threads, in table order; false when they do not stand in
// position order (the caller then reads the table again through its index).
template <class Parent, class Child>
bool attachRuns(std::vector<std::vector<Run<Child>>>& parts, const char* what, ParentIndex<Parent>& parents,
                std::vector<Child> Parent::*list) {
    for (auto& runs : parts) {
        for (auto& run : runs) {
            auto& entry = parents.find(run.parent, what);
            if (!run.inOrder || run.firstPosition <= entry.lastPosition) return false;
            entry.lastPosition = run.lastPosition;
            auto& children = entry.parent->*list;
            if (children.empty()) {
                children = std::move(run.children);
            } else {
                children.reserve(children.size() + run.children.size());
                for (auto& child : run.children) children.push_back(std::move(child));
            }
        }
    }
    return true;
}

void decodeAccessory(const Statement& row, hk::AccessoryRecord& a) {
    a.uniqueIdentifier = Columns::uuid(row, 2);
    a.name = row.text(3);
    a.roomIdentifier = Columns::optionalUuid(row, 4);
    a.categoryType = row.text(5);
    a.manufacturer = row.optionalText(6);
    a.model = row.optionalText(7);
    a.firmwareVersion = row.optionalText(8);
    a.isBridged = row.int64(9) != 0;
    a.bridgedAccessoryIdentifiers = Columns::uuidList(row, 10);
    a.isBlocked = row.int64(11) != 0;
    a.supportsIdentify = row.int64(12) != 0;
    a.deviceKind = row.text(13);
    auto state = row.blobView(14);
    a.deviceState.assign(reinterpret_cast<const char*>(state.data()), state.size());
}

void decodeService(const Statement& row, hk::ServiceRecord& s) {
    s.uniqueIdentifier = Columns::uuid(row, 2);
    s.serviceType = row.text(3);
    s.name = row.text(4);
    s.associatedServiceType = row.optionalText(5);
    s.localizedDescription = row.optionalText(6);
    s.isPrimaryService = row.int64(7) != 0;
    s.isUserInteractive = row.int64(8) != 0;
}

// The kinds of characteristic met so far, by the stored form of their columns, shared by the
// threads that read the table.
class CharacteristicKinds {
public:
    // The kind whose columns are stored as `key`; `decode` makes the record of a new one.
    template <class Decode>
    std::uint32_t intern(std::string_view key, Decode&& decode) {
        std::lock_guard lock(mutex_);
        if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
        kinds_.push_back(decode());
        auto index = static_cast<std::uint32_t>(kinds_.size() - 1);
        byKey_.emplace(std::string(key), index);
        return index;
    }

    std::vector<hk::CharacteristicRecord> take() {
        std::lock_guard lock(mutex_);
        byKey_.clear();
        return std::move(kinds_);
    }

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using KeyMap = std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>>;

private:
    std::mutex mutex_;
    KeyMap byKey_;
    std::vector<hk::CharacteristicRecord> kinds_;
};

// Where the kind's columns stand in a query of characteristicColumns (below), from the type
// to the manufacturer's description; the identifier is column 2 and the value follows.
constexpr int firstKindColumn = 3;
constexpr int lastKindColumn = 16;

hk::CharacteristicRecord decodeKind(const Statement& row) {
    hk::CharacteristicRecord c;
    c.characteristicType = row.text(3);
    c.localizedDescription = row.optionalText(4);
    c.properties = Columns::textList(row.textView(5));
    if (row.int64(6) != 0) {
        hk::Metadata& m = c.metadata.emplace();
        m.format = row.optionalText(7);
        m.units = row.optionalText(8);
        m.minimumValue = Columns::number(row, 9);
        m.maximumValue = Columns::number(row, 11);
        m.stepValue = Columns::number(row, 13);
        if (!row.isNull(15)) m.maxLength = row.integer(15);
        m.manufacturerDescription = row.optionalText(16);
    }
    return c;
}

// Decodes characteristic rows on one thread. The kinds this thread has met are remembered
// here too, so that most rows find theirs without taking the shared table's lock, and
// without decoding the same properties and metadata again.
class CharacteristicDecoder {
public:
    explicit CharacteristicDecoder(CharacteristicKinds& kinds) : kinds_(kinds) {}

    void operator()(const Statement& row, LoadedCharacteristic& c) {
        c.uniqueIdentifier = Columns::uuid(row, 2);
        key_.clear();
        for (int column = firstKindColumn; column <= lastKindColumn; ++column) row.appendStored(column, key_);
        if (auto it = known_.find(std::string_view(key_)); it != known_.end()) {
            c.kind = it->second;
        } else {
            c.kind = kinds_.intern(key_, [&] { return decodeKind(row); });
            known_.emplace(key_, c.kind);
        }
        c.value = Columns::value(row, 17);
    }

private:
    CharacteristicKinds& kinds_;
    std::string key_;
    CharacteristicKinds::KeyMap known_;
};

void decodeTrigger(const Statement& row, hk::TriggerRecord& t) {
    t.uniqueIdentifier = Columns::uuid(row, 2);
    std::string kind = row.text(3);
    if (kind == "timer") {
        t.kind = hk::TriggerRecord::Kind::timer;
    } else if (kind == "event") {
        t.kind = hk::TriggerRecord::Kind::event;
    } else {
        throw std::invalid_argument("unknown trigger kind: " + kind);
    }
    t.name = row.text(4);
    t.isEnabled = row.int64(5) != 0;
    JsonCodec::decodeDetails(nlohmann::json::parse(row.textView(6)), t);
    if (!row.isNull(7)) t.lastFireDate = hk::Date(std::chrono::seconds(row.int64(7)));
}

template <class Parent, class Child>
ParentIndex<Child> indexOf(std::vector<Parent>& parents, std::vector<Child> Parent::*list) {
    ParentIndex<Child> index;
    std::size_t count = 0;
    for (auto& parent : parents) count += (parent.*list).size();
    index.reserve(count);
    for (auto& parent : parents) {
        for (auto& child : parent.*list) index.add(child.uniqueIdentifier, &child);
    }
    return index;
}

constexpr const char* characteristicColumns =
    "id, characteristic_type, localized_description, properties, has_metadata, format, units, "
    "minimum_kind, minimum, maximum_kind, maximum, step_kind, step, max_length, manufacturer_description, "
    "value_kind, value";

}  // namespace

LoadedHome SnapshotReader::readLoaded() {
    LoadedHome loaded;
    hk::Snapshot& snapshot = loaded.snapshot;
    CharacteristicKinds kinds;

    // The characteristics' parts, read by helpers while this thread reads the other tables.
    using CharacteristicRuns = std::vector<Run<LoadedCharacteristic>>;
    std::vector<std::future<CharacteristicRuns>> parts;
    if (helpers_) {
        // Each bound on its own: SQLite finds a lone min() or max() of the rowid at one end of
        // the table, but scans the whole table for the two together.
        Statement bounds = connection_.prepare(
            "SELECT (SELECT min(rowid) FROM characteristics), (SELECT max(rowid) FROM characteristics)");
        std::int64_t rowsPerHelper = std::max<std::int64_t>(rowsPerHelper_, 1);
        // A smaller table is read here: starting a thread and a connection would cost more.
        if (bounds.step() && !bounds.isNull(0) && bounds.int64(1) - bounds.int64(0) + 1 >= rowsPerHelper) {
            std::int64_t first = bounds.int64(0);
            std::int64_t end = bounds.int64(1) + 1;
            std::int64_t helperCount = std::min((end - first) / rowsPerHelper, maximumHelpers);
            std::int64_t step = (end - first + helperCount - 1) / helperCount;
            std::string sql = std::string("SELECT service_id, position, ") + characteristicColumns +
                              " FROM characteristics WHERE rowid >= ?1 AND rowid < ?2";
            for (std::int64_t from = first; from < end; from += step) {
                parts.push_back(std::async(std::launch::async, [connect = helpers_, sql, from, to = std::min(end, from + step),
                                                                &kinds] {
                    return readRuns<LoadedCharacteristic>(connect(), sql, from, to, CharacteristicDecoder(kinds));
                }));
            }
        }
    }

    Statement homes = prepareTable(
        connection_, "homes",
        "SELECT id, name, is_primary, entire_room_id, entire_room_name, time_zone, latitude, longitude, rowid FROM homes "
        "ORDER BY position");
    while (homes.step()) {
        decodingRow(homes, "homes", true, "", [&] {
            hk::HomeRecord home;
            home.uniqueIdentifier = Columns::uuid(homes, 0);
            home.name = homes.text(1);
            if (homes.int64(2) != 0) snapshot.primaryHomeIdentifier = home.uniqueIdentifier;
            home.roomForEntireHome.uniqueIdentifier = Columns::uuid(homes, 3);
            home.roomForEntireHome.name = homes.text(4);
            home.timeZone = homes.optionalText(5);
            if (!homes.isNull(6) && !homes.isNull(7)) home.location = hk::GeoLocation{homes.real(6), homes.real(7)};
            snapshot.homes.push_back(std::move(home));
        });
    }
    // Each list is complete before its children are read, so the pointers the indexes
    // hold stay valid.
    ParentIndex<hk::HomeRecord> homeIndex;
    for (auto& home : snapshot.homes) homeIndex.add(home.uniqueIdentifier, &home);

    readChildren(connection_, "rooms", "home_id", "id, name", "room", homeIndex, &hk::HomeRecord::rooms,
                 [](const Statement& row, hk::RoomRecord& room) {
                     room.uniqueIdentifier = Columns::uuid(row, 2);
                     room.name = row.text(3);
                 });

    readChildren(connection_, "accessories", "home_id",
                 "id, name, room_id, category_type, manufacturer, model, firmware_version, is_bridged, bridged_ids, "
                 "is_blocked, supports_identify, device_kind, device_state",
                 "accessory", homeIndex, &hk::HomeRecord::accessories, decodeAccessory);

    auto accessoryIndex = indexOf(snapshot.homes, &hk::HomeRecord::accessories);
    readChildren(connection_, "services", "accessory_id",
                 "id, service_type, name, associated_service_type, localized_description, is_primary, "
                 "is_user_interactive",
                 "service", accessoryIndex, &hk::AccessoryRecord::services, decodeService);

    // Each service's characteristics go to its list in loaded.characteristics, which stand in
    // the order of the services in the snapshot.
    ParentIndex<LoadedCharacteristics> serviceIndex;
    std::size_t serviceCount = 0;
    for (auto& home : snapshot.homes) {
        for (auto& a : home.accessories) serviceCount += a.services.size();
    }
    loaded.characteristics.resize(serviceCount);
    serviceIndex.reserve(serviceCount);
    std::size_t next = 0;
    for (auto& home : snapshot.homes) {
        for (auto& a : home.accessories) {
            for (auto& s : a.services) serviceIndex.add(s.uniqueIdentifier, &loaded.characteristics[next++]);
        }
    }
    bool attached = false;
    if (!parts.empty()) {
        std::vector<CharacteristicRuns> results;
        results.reserve(parts.size());
        for (auto& part : parts) results.push_back(part.get());
        attached = attachRuns(results, "characteristic", serviceIndex, &LoadedCharacteristics::list);
        if (!attached) serviceIndex.forEach([](LoadedCharacteristics& service) { service.list.clear(); });
    }
    if (!attached) {
        readChildren(connection_, "characteristics", "service_id", characteristicColumns, "characteristic",
                     serviceIndex, &LoadedCharacteristics::list, CharacteristicDecoder(kinds));
    }
    loaded.kinds = kinds.take();

    readChildren(connection_, "action_sets", "home_id", "id, name", "action set", homeIndex,
                 &hk::HomeRecord::actionSets, [](const Statement& row, hk::ActionSetRecord& set) {
                     set.uniqueIdentifier = Columns::uuid(row, 2);
                     set.name = row.text(3);
                 });
    auto actionSetIndex = indexOf(snapshot.homes, &hk::HomeRecord::actionSets);
    readChildren(connection_, "actions", "action_set_id", "id, characteristic_id, target_kind, target", "action",
                 actionSetIndex, &hk::ActionSetRecord::actions, [](const Statement& row, hk::ActionRecord& action) {
                     action.uniqueIdentifier = Columns::uuid(row, 2);
                     action.characteristicIdentifier = Columns::uuid(row, 3);
                     action.targetValue = Columns::value(row, 4);
                 });

    readChildren(connection_, "triggers", "home_id", "id, kind, name, is_enabled, details, last_fire_date", "trigger", homeIndex,
                 &hk::HomeRecord::triggers, decodeTrigger);
    auto triggerIndex = indexOf(snapshot.homes, &hk::HomeRecord::triggers);
    readChildren(connection_, "trigger_action_sets", "trigger_id", "action_set_id", "trigger link", triggerIndex,
                 &hk::TriggerRecord::actionSetIdentifiers,
                 [](const Statement& row, hk::Uuid& id) { id = Columns::uuid(row, 2); }, false);

    Statement nearby = connection_.prepare("SELECT value FROM meta WHERE key = 'nearbyState'");
    if (nearby.step()) snapshot.nearbyState = nearby.text(0);
    return loaded;
}

}  // namespace db
