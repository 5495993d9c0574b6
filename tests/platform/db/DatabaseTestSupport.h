#pragma once

#include "platform/db/HomeDatabase.h"
#include "platform/db/JsonCodec.h"
#include "platform/runloop/RunLoop.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A database file in a fresh folder, the manual-clock main loop its completions go to,
// and helpers that check each completion arrives once, after apply() has returned.
class DatabaseTest : public testing::Test {
protected:
    std::shared_ptr<db::HomeDatabase> open() {
        db::OpenResult result = db::HomeDatabase::open(path);
        EXPECT_TRUE(result.ok()) << result.error().message();
        if (!result) return nullptr;
        // The log's syncs answered on the loop, so that when a completion runs does not depend
        // on a thread (the thread's own tests put it back).
        (*result)->setLogSync(std::make_unique<db::LogSyncOnLoop>(path + "-wal", loop));
        return *result;
    }

    hk::OptionalError apply(db::HomeDatabase& database, const hk::StorageChange& change) {
        int calls = 0;
        hk::OptionalError result;
        database.apply(change, [&](hk::OptionalError error) {
            ++calls;
            result = std::move(error);
        });
        EXPECT_EQ(calls, 0) << "completed inside apply()";
        loop.runUntilIdle();
        // Device states are written together a moment later.
        if (std::holds_alternative<hk::change::AccessoryStateChanged>(change))
            loop.advance(db::HomeDatabase::stateWriteInterval);
        EXPECT_EQ(calls, 1) << hk::describeChange(change);
        return result;
    }

    hk::Snapshot load(db::HomeDatabase& database) {
        hk::Snapshot snapshot;
        auto error = database.load(snapshot);
        EXPECT_FALSE(error) << error->localizedDescription();
        return snapshot;
    }

    // What a later run of Domivo would find in the file.
    hk::Snapshot reopenAndLoad() {
        auto database = open();
        return database ? load(*database) : hk::Snapshot{};
    }

    runloop::RunLoop loop{runloop::ClockMode::manual};
    runloop::MainLoopScope mainLoop{loop};
    TempFolder folder;
    std::string path = folder.file("home.db");
};

// The name of an accessory in a snapshot, "(none)" when it is not there.
inline std::string accessoryName(const hk::Snapshot& snapshot, const hk::Uuid& accessory) {
    for (const auto& home : snapshot.homes) {
        for (const auto& a : home.accessories) {
            if (a.uniqueIdentifier == accessory) return a.name;
        }
    }
    return "(none)";
}

// Snapshot equality compares numbers by value (true == 1 == 1.0); this text also shows each
// number's kind, so a boolean that comes back as an integer is caught.
inline std::string valueKinds(const hk::Snapshot& snapshot) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& home : snapshot.homes) {
        for (const auto& a : home.accessories) {
            for (const auto& s : a.services) {
                for (const auto& c : s.characteristics) {
                    nlohmann::json item = {{"value", db::JsonCodec::encode(c.value)}};
                    if (c.metadata) {
                        for (auto [key, number] : {std::pair{"min", &c.metadata->minimumValue},
                                                   std::pair{"max", &c.metadata->maximumValue},
                                                   std::pair{"step", &c.metadata->stepValue}}) {
                            if (*number) item[key] = db::JsonCodec::encode(**number);
                        }
                    }
                    out.push_back(item);
                }
            }
        }
        for (const auto& set : home.actionSets) {
            for (const auto& action : set.actions) out.push_back(db::JsonCodec::encode(action.targetValue));
        }
        for (const auto& t : home.triggers) {
            if (t.predicate) out.push_back(db::JsonCodec::encode(t.predicate->value));
        }
    }
    return out.dump();
}
