#pragma once

#include "platform/hk/Error.h"

#include <functional>
#include <memory>

// Forward declarations of the home platform's object model and the completion types
// that every asynchronous operation uses.
namespace hk {

class HomeManager;
class Home;
class Room;
class Accessory;
class AccessoryCategory;
class Service;
class Characteristic;
class Trigger;
class EventTrigger;
class TimerTrigger;
class Event;
class CharacteristicEvent;
class CharacteristicThresholdRangeEvent;
class CalendarEvent;
class SignificantTimeEvent;
class Predicate;
class ActionSet;
class CharacteristicWriteAction;
class Platform;
class TriggerEngine;
class HomeStorage;
class ValueHistory;
class AccessoryLink;
class AccessoryLinkClient;
class AccessoryLinkProvider;
class AccessorySetupPresenter;
class HomeManagerDelegate;
class HomeDelegate;
class AccessoryDelegate;

// Every asynchronous operation completes exactly once, later on the main loop, with
// no error for success.
using Completion = std::function<void(OptionalError)>;

}  // namespace hk
