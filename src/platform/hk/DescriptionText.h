#pragma once

#include "platform/hk/Forward.h"
#include "platform/hk/Value.h"

#include <memory>
#include <string>
#include <string_view>

// Small text helpers shared by the description() and debugDescription() of the object model,
// so that every log text writes names, values and flags the same way.
namespace hk::describe {

// "\"Lamp\"" (the name between double quotes, as is).
std::string quoted(std::string_view text);
// "YES" / "NO".
const char* yesNo(bool value);
// A value as a log reads it: 850, 0.1 (a number that is a float is written as that float),
// a text between double quotes, "(null)" when absent.
std::string valueText(const Value& value);
// "Carbon Dioxide Level of \"CO2 Sensor\"", or the description alone when the characteristic
// belongs to no accessory; "(no characteristic)" for none.
std::string characteristicLabel(const std::shared_ptr<Characteristic>& characteristic);

}  // namespace hk::describe
