#include "platform/web/InputDecoder.h"

#include "platform/base/JsonReader.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace web {

using nlohmann::json;

namespace {

// Why a message does not fit; thrown only inside this file, caught in apply().
struct Drop {
    std::string reason;
};

// How a message's fields are complained about: "no \"on\"", "\"on\" is not true or false".
const base::JsonWording& messageWording() {
    static const base::JsonWording wording{
        [](base::JsonKind expected, const json&) {
            return std::string("is not ") + (expected == base::JsonKind::array ? "a list" : base::jsonKindName(expected));
        },
        [](std::string_view name) { return "no \"" + std::string(name) + "\""; },
        [](std::string_view) { return std::string("unexpected field"); },
        [] { return std::string("is not finite"); },
    };
    return wording;
}

// A field of the message, read with the shared JSON reader; its complaint becomes a Drop
// that names the field.
template <class Read>
auto read(const json& m, const char* name, Read&& read) {
    try {
        return read(base::JsonReader(m, "", messageWording()).field(name));
    } catch (const base::JsonError& error) {
        throw Drop{error.path().empty() ? error.message() : "\"" + error.path() + "\" " + error.message()};
    }
}

std::int64_t integer(const json& m, const char* name, std::int64_t min, std::int64_t max) {
    return read(m, name, [&](const base::JsonReader& v) {
        v.expect(base::JsonKind::wholeNumber);
        const auto& node = v.node();
        if (node.is_number_unsigned() &&
            node.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            v.fail("out of range");
        const auto n = node.get<std::int64_t>();
        if (n < min || n > max) v.fail("out of range");
        return n;
    });
}

ui::ObjectId objectId(const json& m, const char* name) {
    return static_cast<ui::ObjectId>(integer(m, name, 1, std::numeric_limits<std::int64_t>::max()));
}

int index(const json& m, const char* name) { return static_cast<int>(integer(m, name, 0, std::numeric_limits<int>::max())); }

bool boolean(const json& m, const char* name) {
    return read(m, name, [](const base::JsonReader& v) { return v.asBool(); });
}

double number(const json& m, const char* name) {
    return read(m, name, [](const base::JsonReader& v) { return v.asNumber(); });
}

// A text of at most `maxBytes`.
std::string text(const json& m, const char* name, std::size_t maxBytes = InputDecoder::maxTextBytes) {
    return read(m, name, [&](const base::JsonReader& v) {
        auto s = v.asText();
        if (s.size() > maxBytes) v.fail("is too long");
        return s;
    });
}

// A visible object of the window with the id the message names under `name`, checked to be a
// view that is not hidden when it is a view.
std::shared_ptr<ui::Object> visible(ui::Window& window, const json& m, const char* name) {
    auto object = window.findVisibleObject(objectId(m, name));
    if (!object) throw Drop{std::string("\"") + name + "\" names nothing on screen"};
    if (auto view = std::dynamic_pointer_cast<ui::View>(object); view && view->isHidden())
        throw Drop{std::string("\"") + name + "\" names a hidden view"};
    return object;
}

// The row a tap or delete names, checked to be the row the browser showed: the same cell
// object, and no reload since its frame that changed which rows there are. `found` receives
// the table, handed on to the toolkit as it is.
ui::IndexPath currentRow(ui::Window& window, const json& m, std::shared_ptr<ui::TableView>& found) {
    auto table = std::dynamic_pointer_cast<ui::TableView>(visible(window, m, "table"));
    if (!table) throw Drop{"\"table\" names no table"};
    found = table;
    ui::IndexPath row{index(m, "section"), index(m, "row")};
    auto cell = table->cellForRowAtIndexPath(row);
    if (!cell) throw Drop{"the row is not visible"};
    if (m.contains("cell") && objectId(m, "cell") != cell->objectId()) throw Drop{"stale row: another cell shows it now"};
    if (m.contains("reload")) {
        auto seen = static_cast<std::uint64_t>(integer(m, "reload", 0, std::numeric_limits<std::int64_t>::max()));
        for (const auto& record : table->reloadLog()) {
            if (record.sequence <= seen) continue;
            bool touches = record.kind == ui::ReloadKind::data ||
                           (record.kind == ui::ReloadKind::sections &&
                            std::find(record.sections.begin(), record.sections.end(), row.section) != record.sections.end());
            if (touches) throw Drop{"stale row: the table was reloaded since"};
        }
    }
    return row;
}

using Handler = std::function<ui::InputResult(ui::Window&, const json&)>;

const std::map<std::string, Handler, std::less<>>& handlers() {
    static const std::map<std::string, Handler, std::less<>> table{
        {"tapRow",
         [](ui::Window& w, const json& m) {
             std::shared_ptr<ui::TableView> table;
             auto row = currentRow(w, m, table);
             return ui::UserInput::tapRow(w, table, row);
         }},
        {"deleteRow",
         [](ui::Window& w, const json& m) {
             std::shared_ptr<ui::TableView> table;
             auto row = currentRow(w, m, table);
             return ui::UserInput::deleteRow(w, table, row);
         }},
        {"viewport",
         [](ui::Window& w, const json& m) {
             auto object = visible(w, m, "table");
             auto table = std::dynamic_pointer_cast<ui::TableView>(object);
             if (!table) throw Drop{"\"table\" names no table"};
             int count = static_cast<int>(integer(m, "count", 0, InputDecoder::maxViewportRows));
             // A browser may ask for rows past the end (its count of rows is a frame old);
             // the window is moved back to end at the last row, so it stays on the table
             // and no sum over it can leave an int.
             int first = std::min(index(m, "first"), std::max(0, table->totalNumberOfRows() - count));
             return ui::UserInput::setViewport(w, table, first, count);
         }},
        {"tapBarItem", [](ui::Window& w, const json& m) { return ui::UserInput::tapBarButton(w, objectId(m, "item")); }},
        {"back", [](ui::Window& w, const json& m) { return ui::UserInput::goBack(w, objectId(m, "stack")); }},
        {"toggle",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::setSwitch(w, control, boolean(m, "on"));
         }},
        {"slide",
         [](ui::Window& w, const json& m) {
             auto slider = std::dynamic_pointer_cast<ui::Slider>(visible(w, m, "control"));
             if (!slider) throw Drop{"\"control\" names no slider"};
             // Checked against the slider's range before it is narrowed to a float, which
             // is undefined for a double beyond a float's range.
             double value = number(m, "value");
             if (value < slider->minimumValue() || value > slider->maximumValue())
                 throw Drop{"\"value\" outside the slider's range"};
             return ui::UserInput::slide(w, slider, static_cast<float>(value));
         }},
        {"release",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::releaseSlider(w, control);
         }},
        {"pickSegment",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::pickSegment(w, control, index(m, "index"));
         }},
        {"pickRange",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::pickChartRange(w, control, index(m, "index"));
         }},
        {"typeText",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::typeText(w, control, text(m, "text"));
         }},
        {"endEditing",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::endEditing(w, control);
         }},
        {"tapButton",
         [](ui::Window& w, const json& m) {
             auto control = visible(w, m, "control");
             return ui::UserInput::tapButton(w, control);
         }},
        {"alertAction", [](ui::Window& w, const json& m) { return ui::UserInput::answerAlert(w, objectId(m, "action")); }},
        {"width",
         [](ui::Window& w, const json& m) {
             double points = number(m, "points");
             if (points < 1 || points > 100000) throw Drop{"\"points\" out of range"};
             return ui::UserInput::setWidth(w, points);
         }},
    };
    return table;
}

// A console command: {"type": "command", "text"} and nothing else; the text one line of
// printable characters (the parser's answers quote it), not blank, not too long.
std::string commandText(const json& m) {
    for (const auto& [key, value] : m.items()) {
        if (key != "type" && key != "text") throw Drop{"unexpected field"};
    }
    const std::string s = text(m, "text", InputDecoder::maxCommandBytes);
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) throw Drop{"\"text\" holds a control character"};
    }
    if (s.find_first_not_of(' ') == std::string::npos) throw Drop{"\"text\" is blank"};
    return s;
}

}  // namespace

std::optional<std::string> InputDecoder::apply(ui::Window& window, const InputMessage& input, const CommandHandler& commands) {
    const std::string& name = input.type;
    const json& message = input.fields;
    try {
        if (name == "command") {
            std::string text = commandText(message);
            if (!commands) return std::string("command: console commands are not taken here");
            commands(text);
            return std::nullopt;
        }
        auto handler = handlers().find(name);
        if (handler == handlers().end()) return std::string("unknown type");
        auto result = handler->second(window, message);
        if (result) return std::nullopt;
        return name + ": " + result.error();
    } catch (const Drop& drop) {
        return name + ": " + drop.reason;
    } catch (const std::exception& e) {
        return std::string("malformed message: ") + e.what();
    }
}

}  // namespace web
