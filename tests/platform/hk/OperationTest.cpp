/*
 * Runs a table of home operations through the same checks: plain success, an injected fault, an
 * operation held back for good and, for those that save something, a storage error. A table row
 * says how to start the operation, which object a fault must be aimed at and whether success
 * changes the storage. The fixture puts its records into the storage, starts the model from them
 * and clears the recorded events. A test then keeps a storage snapshot and a text dump of the
 * model, starts the operation, lets the run loop work and compares both again. Results arrive
 * through the loop, so they can be checked only after env.run().
 */
#include "Fixture.h"

#include "platform/hk/CalendarEvent.h"
#include "platform/hk/EventTrigger.h"
#include "platform/hk/FaultInjector.h"
#include "platform/hk/Platform.h"
#include "platform/hk/Trigger.h"

#include <functional>
#include <sstream>

using hktest::Outcome;

namespace {

// Every operation of the platform, run the same ways: it must complete once and later,
// and an injected fault or a storage error must leave both the model and the storage as they were.
class OperationTest;

// One row of the table. The two functions take the fixture as an argument because the table is
// built once, before a fixture exists, while the ids and model objects they use are made anew in
// SetUp for each test. This is also why OperationTest is declared ahead of this struct.
struct OpCase {
    const char* name;
    hk::Operation operation;
    // Gives the id under which the fault injector must find the operation. This is the object the
    // operation works on, or the home when the operation creates something inside it, as with
    // addRoom.
    std::function<hk::Uuid(OperationTest&)> target;
    // Starts the operation and passes the completion on. It must not run the loop itself, or the
    // check that nothing completes inside the call would lose its meaning.
    std::function<void(OperationTest&, hk::Completion)> invoke;
    bool persists;  // a successful run commits a change to the storage
};

// Adds to the common home what the table needs beyond it: an event trigger, an empty action set,
// an accessory waiting to be set up and a second home. The parameter comes from
// WithParamInterface, so GetParam() works only in tests declared with TEST_P.
class OperationTest : public hktest::HomeFixture, public ::testing::WithParamInterface<OpCase> {
public:
    // The records go into the storage before start(), because the model objects looked up at the
    // end are made from what is stored. A new operation that needs another object should get its
    // record here, ahead of start().
    void SetUp() override {
        auto& record = env.storage->mutableSnapshot().homes[0];
        goodNightId = hk::Uuid::random();
        // The action set starts without actions and is not linked to the trigger, so both
        // addAction and linkActionSet have something to change.
        record.actionSets.push_back(hk::ActionSetRecord{goodNightId, "Good Night", {}});
        hk::TriggerRecord t;
        t.kind = hk::TriggerRecord::Kind::event;
        t.uniqueIdentifier = triggerId = hk::Uuid::random();
        t.name = "Matin";
        // The trigger starts linked to zen only. That gives unlinkActionSet a link to take away,
        // while linkActionSet can add goodNight without meeting a duplicate.
        t.actionSetIdentifiers = {zenId};
        hk::EventRecord calendar;
        calendar.uniqueIdentifier = hk::Uuid::random();
        calendar.fireDateComponents = hk::DateComponents::hourMinute(7, 0);
        t.events.push_back(calendar);
        record.triggers.push_back(t);

        hk::NearbyAccessory nearby;
        nearby.displayName = "Nouvelle lampe";
        nearby.category = hk::AccessoryCategory(hk::CategoryType::lightbulb);
        nearby.setupCode = "111-22-333";
        nearby.accessory.uniqueIdentifier = hk::Uuid::random();
        nearby.accessory.name = "Nouvelle lampe";
        nearby.accessory.categoryType = hk::CategoryType::lightbulb;
        env.links->addNearby(nearby);
        // The setupAccessory row needs an answer from the sheet. With the presenter choosing on
        // its own, the flow can finish during env.run() without a step special to that row.
        env.presenter->alwaysChoose();
        hk::testing::HomeBuilder chalet("Chalet");
        chaletId = chalet.id();
        // Installed as a second home that is not primary, so updatePrimaryHome has a real change
        // to make.
        chalet.installIn(*env.storage, /*primary=*/false);
        start();
        trigger = home->triggerWithIdentifier(triggerId);
        goodNight = home->actionSetWithIdentifier(goodNightId);
        // Drops what was recorded while starting. The fault test expects an empty list of events,
        // and leftovers from the start would make it fail.
        recorder->clear();
    }

    // Everything the model holds, as text, to see that a failed operation changed nothing.
    std::string modelDump() {
        // The dump is compared as a whole string, so a change is noticed only if it reaches this
        // text. State added to the model that an operation can change must be printed here too, or
        // the success test cannot see it and the failure tests cannot notice it leaking.
        std::ostringstream out;
        for (const auto& h : manager->homes()) {
            out << h->description() << " accessories " << h->accessories().size() << "\n";
            for (const auto& r : h->rooms()) out << "  " << r->description() << "\n";
            for (const auto& a : h->accessories()) {
                // The room is dereferenced directly, which relies on an accessory without a room
                // of its own reporting the room for the entire home.
                out << "  " << a->description() << " in " << a->room()->name() << "\n";
                for (const auto& s : a->services()) {
                    out << "    " << s->description() << "\n";
                    for (const auto& c : s->characteristics())
                        out << "      " << c->description() << " notify " << c->isNotificationEnabled() << "\n";
                }
            }
            for (const auto& s : h->actionSets()) out << "  " << s->description() << "\n";
            for (const auto& t : h->triggers()) out << "  " << t->debugDescription() << "\n";
        }
        return out.str();
    }

    // Random for each test, so they must be read from the fixture when the test runs and cannot be
    // written into the table.
    hk::Uuid triggerId, goodNightId, chaletId;
    // Looked up after start(), since they are objects of the running model and not the stored
    // records.
    std::shared_ptr<hk::Trigger> trigger;
    std::shared_ptr<hk::ActionSet> goodNight;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// Adding a row is enough to run an operation through the shared tests. The name becomes part of
// the test name, so it must be unique and hold only letters, digits and underscores. The values
// must differ from the prepared state: a write of the value already present would leave the dump
// equal and fail the success test.
const OpCase cases[] = {
    {"addHome", hk::Operation::addHome, [](OperationTest&) { return hk::Uuid(); },
     [](OperationTest& t, hk::Completion done) {
         // The completion here also delivers the new home. The wrapper passes on only the error,
         // which lets operations with different completion types share one signature.
         t.manager->addHomeWithName("Grange", [done](std::shared_ptr<hk::Home>, hk::OptionalError e) { done(e); });
     },
     true},
    {"removeHome", hk::Operation::removeHome, [](OperationTest& t) { return t.home->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.manager->removeHome(t.home, done); }, true},
    {"updatePrimaryHome", hk::Operation::updatePrimaryHome, [](OperationTest& t) { return t.chaletId; },
     [](OperationTest& t, hk::Completion done) { t.manager->updatePrimaryHome(t.manager->homeWithIdentifier(t.chaletId), done); },
     true},
    {"setupAccessory", hk::Operation::setupAccessory, [](OperationTest& t) { return t.home->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.home->addAndSetupAccessories(done); }, true},
    {"removeAccessory", hk::Operation::removeAccessory, [](OperationTest& t) { return t.lamp->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.home->removeAccessory(t.lamp, done); }, true},
    {"addTrigger", hk::Operation::addTrigger, [](OperationTest& t) { return t.home->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) {
         // One calendar event at 08:30 and no predicate, which is enough for a trigger that can be
         // added.
         auto event = std::make_shared<hk::CalendarEvent>(hk::DateComponents::hourMinute(8, 30));
         t.home->addTrigger(std::make_shared<hk::EventTrigger>("Soir", std::vector<std::shared_ptr<hk::Event>>{event}, nullptr),
                            done);
     },
     true},
    {"removeTrigger", hk::Operation::removeTrigger, [](OperationTest& t) { return t.triggerId; },
     [](OperationTest& t, hk::Completion done) { t.home->removeTrigger(t.trigger, done); }, true},
    {"identify", hk::Operation::identify, [](OperationTest& t) { return t.lamp->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.lamp->identify(done); }, false},
    {"renameAccessory", hk::Operation::renameAccessory, [](OperationTest& t) { return t.lamp->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.lamp->updateName("Lampe du salon", done); }, true},
    {"renameService", hk::Operation::renameService, [](OperationTest& t) { return t.bulb->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.bulb->updateName("Plafonnier", done); }, true},
    {"read", hk::Operation::read, [](OperationTest& t) { return t.brightness->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) {
         // The device's value is changed behind the model's back first. The read then brings 75
         // into the model, which the success test needs in order to see a difference, although
         // nothing is saved.
         t.linkOf(t.lampId)->setValue(t.brightnessId, hk::Number::fromInt(75));
         t.brightness->readValue(done);
     },
     false},
    {"write", hk::Operation::write, [](OperationTest& t) { return t.brightness->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.brightness->writeValue(hk::Number::fromInt(80), done); }, true},
    {"enableNotification", hk::Operation::enableNotification,
     [](OperationTest& t) { return t.brightness->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) { t.brightness->enableNotification(true, done); }, false},
    {"linkActionSet", hk::Operation::addActionSet, [](OperationTest& t) { return t.triggerId; },
     [](OperationTest& t, hk::Completion done) { t.trigger->addActionSet(t.goodNight, done); }, true},
    {"unlinkActionSet", hk::Operation::removeActionSet, [](OperationTest& t) { return t.triggerId; },
     [](OperationTest& t, hk::Completion done) { t.trigger->removeActionSet(t.zen, done); }, true},
    {"enableTrigger", hk::Operation::enableTrigger, [](OperationTest& t) { return t.triggerId; },
     [](OperationTest& t, hk::Completion done) { t.trigger->enable(true, done); }, true},
    {"addRoom", hk::Operation::addRoom, [](OperationTest& t) { return t.home->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) {
         t.home->addRoom("Garage", [done](std::shared_ptr<hk::Room>, hk::OptionalError e) { done(e); });
     },
     true},
    {"removeRoom", hk::Operation::removeRoom, [](OperationTest& t) { return t.salonId; },
     [](OperationTest& t, hk::Completion done) { t.home->removeRoom(t.salon, done); }, true},
    {"renameRoom", hk::Operation::renameRoom, [](OperationTest& t) { return t.salonId; },
     [](OperationTest& t, hk::Completion done) { t.home->renameRoom(t.salon, "Séjour", done); }, true},
    {"assignAccessory", hk::Operation::assignAccessory, [](OperationTest& t) { return t.lampId; },
     [](OperationTest& t, hk::Completion done) { t.home->assignAccessory(t.lamp, t.cuisine, done); }, true},
    {"createActionSet", hk::Operation::createActionSet, [](OperationTest& t) { return t.home->uniqueIdentifier(); },
     [](OperationTest& t, hk::Completion done) {
         t.home->addActionSet("Économies", [done](std::shared_ptr<hk::ActionSet>, hk::OptionalError e) { done(e); });
     },
     true},
    {"deleteActionSet", hk::Operation::deleteActionSet, [](OperationTest& t) { return t.zenId; },
     [](OperationTest& t, hk::Completion done) { t.home->removeActionSet(t.zen, done); }, true},
    {"renameActionSet", hk::Operation::renameActionSet, [](OperationTest& t) { return t.zenId; },
     [](OperationTest& t, hk::Completion done) { t.zen->updateName("Zen", done); }, true},
    {"addAction", hk::Operation::addAction, [](OperationTest& t) { return t.goodNightId; },
     [](OperationTest& t, hk::Completion done) {
         // goodNight has no actions yet, so this first one shows in the model and in the storage.
         t.goodNight->addAction(std::make_shared<hk::CharacteristicWriteAction>(t.on, hk::Number::fromBool(false)), done);
     },
     true},
};

}  // namespace

// Checks three things for each row: the completion comes once and through the loop, the result is
// visible, and the storage changes exactly when the row says so.
TEST_P(OperationTest, SucceedsOnceAndOnlyAfterTheCallReturned) {
    const OpCase& c = GetParam();
    auto storageBefore = env.storage->snapshot();
    auto modelBefore = modelDump();
    Outcome outcome;
    c.invoke(*this, outcome.completion());
    EXPECT_EQ(outcome.calls, 0) << "completed inside the call";
    env.run();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.error) << outcome.error->fullDescription();
    // Identifying leaves no trace in the model, so the call that reached the accessory's link is
    // the evidence instead.
    if (c.operation == hk::Operation::identify) {
        EXPECT_EQ(linkOf(lampId)->calls(), std::vector<std::string>{"identify"});
    } else {
        EXPECT_NE(modelDump(), modelBefore) << "a successful operation shows in the model";
    }
    // Compares two booleans, so it fails in both directions: when a persisting operation saved
    // nothing, and when read, identify or enableNotification touched the storage.
    EXPECT_EQ(env.storage->snapshot() != storageBefore, c.persists);
    if (c.persists) {
        // What was committed is what a fresh start sees.
        auto reloaded = std::make_shared<hk::HomeManager>();
        // The second manager needs the loop to load its homes before it can be dumped.
        env.run();
        auto saved = manager;
        // modelDump() reads the manager member, so the reloaded one is put in its place for the
        // length of one dump. The original must be back before the comparison, which dumps the
        // live model.
        manager = reloaded;
        auto reloadedDump = modelDump();
        manager = saved;
        EXPECT_EQ(reloadedDump, modelDump());
    }
    // Gives a second, late callback the chance to arrive before the count is checked again.
    env.run();
    EXPECT_EQ(outcome.calls, 1);
}

TEST_P(OperationTest, AnInjectedFaultArrivesAsTheChosenErrorAndChangesNothing) {
    const OpCase& c = GetParam();
    auto storageBefore = env.storage->snapshot();
    auto modelBefore = modelDump();
    // The row's name is in the message, and the whole error is compared later, so an error of the
    // same code from another source would not pass.
    auto chosen = hk::Error::make(hk::ErrorCode::communicationFailure, "Injected: " + std::string(c.name));
    // The target is worked out here, after SetUp, when the ids exist. The fault is set before
    // invoke, so that it is in place when the operation starts.
    env.platform->faults().failWith(c.operation, c.target(*this), chosen);
    Outcome outcome;
    c.invoke(*this, outcome.completion());
    EXPECT_EQ(outcome.calls, 0);
    env.run();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.error, std::optional<hk::Error>(chosen));
    EXPECT_EQ(env.storage->snapshot(), storageBefore);
    EXPECT_EQ(modelDump(), modelBefore);
    // Delegates must not hear of a change that did not happen, even one that was taken back
    // afterwards.
    EXPECT_TRUE(recorder->events().empty());
}

TEST_P(OperationTest, ANeverCompletingOperationNeverCallsBackAndChangesNothing) {
    const OpCase& c = GetParam();
    auto storageBefore = env.storage->snapshot();
    auto modelBefore = modelDump();
    // No target is given, so the fault applies whichever object the row works on.
    env.platform->faults().neverComplete(c.operation, std::nullopt);
    Outcome outcome;
    c.invoke(*this, outcome.completion());
    env.run();
    // Moves the loop's clock an hour ahead, so that a timeout or a delayed retry answering the
    // caller would show up as a call.
    env.loop.advance(std::chrono::hours(1));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(env.storage->snapshot(), storageBefore);
    EXPECT_EQ(modelDump(), modelBefore);
    // The operation is still held by the injector. A count of zero would mean that it was dropped
    // or had never reached the injector.
    EXPECT_EQ(env.platform->faults().parkedCount(), 1u);
}

// Shares the fixture but has a suite name of its own, so it can be instantiated with fewer rows.
// An operation that saves nothing would not meet the storage error and would simply succeed.
class PersistingOperationTest : public OperationTest {};

TEST_P(PersistingOperationTest, AStorageErrorArrivesAndChangesNothing) {
    const OpCase& c = GetParam();
    auto storageBefore = env.storage->snapshot();
    auto modelBefore = modelDump();
    // Set after SetUp has finished, so that the operation under test is the one to meet the
    // failure.
    env.storage->failNext(hk::Error::make(hk::ErrorCode::storageFailure, "The disk is full."));
    Outcome outcome;
    c.invoke(*this, outcome.completion());
    env.run();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.code(), hk::ErrorCode::storageFailure);
    EXPECT_EQ(env.storage->snapshot(), storageBefore);
    EXPECT_EQ(modelDump(), modelBefore);
}

namespace {
std::string caseName(const ::testing::TestParamInfo<OpCase>& info) { return info.param.name; }
// Picks the rows by their persists flag, so a new row joins the storage error test without a
// second list to maintain.
std::vector<OpCase> persistingCases() {
    std::vector<OpCase> out;
    for (const auto& c : cases) {
        if (c.persists) out.push_back(c);
    }
    return out;
}
}  // namespace

// ValuesIn copies the rows, and caseName replaces the numeric suffix with the row's name, giving
// names that end in /addHome, for example.
INSTANTIATE_TEST_SUITE_P(EveryOperation, OperationTest, ::testing::ValuesIn(cases), caseName);
INSTANTIATE_TEST_SUITE_P(EveryKeptOperation, PersistingOperationTest, ::testing::ValuesIn(persistingCases()), caseName);

// Runs once and without a parameter, so it must not call GetParam(). It writes to two
// characteristics while only the one with onId has a fault.
TEST_F(OperationTest, AFaultForOneObjectLeavesTheOthersAloneAndCanBeCounted) {
    auto chosen = hk::Error::make(hk::ErrorCode::timedOut, "Injected");
    env.platform->faults().failWith(hk::Operation::write, onId, chosen, /*times=*/1);
    Outcome other, first, second;
    brightness->writeValue(hk::Number::fromInt(10), other.completion());
    on->writeValue(hk::Number::fromBool(true), first.completion());
    // The first write to on must meet the fault and use up its single time before the second one
    // starts.
    env.run();
    on->writeValue(hk::Number::fromBool(true), second.completion());
    env.run();
    EXPECT_TRUE(other.succeeded());
    EXPECT_EQ(first.error, std::optional<hk::Error>(chosen));
    EXPECT_TRUE(second.succeeded()) << "the fault was for one call only";
}
