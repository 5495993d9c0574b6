#include "platform/web/FrameDiff.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

using nlohmann::json;

std::shared_ptr<const std::string> text(const json& value) { return std::make_shared<const std::string>(value.dump()); }

// What a page does with a difference: each value replaces what stands at its path; an
// array rebuilt from a run of its own elements is the elements before, the run, and the
// elements after.
json applied(json base, const json& ops) {
    for (const auto& op : ops) {
        json* at = &base;
        for (const auto& step : op[0]) at = step.is_string() ? &(*at)[step.get<std::string>()] : &(*at)[step.get<std::size_t>()];
        if (op.size() == 4) {
            json array = op[2];
            for (auto i = op[1][0].get<std::size_t>(); i < op[1][1].get<std::size_t>(); ++i) array.push_back(at->at(i));
            for (const auto& element : op[3]) array.push_back(element);
            *at = std::move(array);
        } else {
            *at = op[1];
        }
    }
    return base;
}

json difference(const json& from, const json& to) {
    auto a = web::JsonTree::parse(text(from));
    auto b = web::JsonTree::parse(text(to));
    EXPECT_TRUE(a && b);
    return json::parse(web::frameDifference(*a, *b));
}

json cell(int id, const std::string& value) {
    return {{"id", id}, {"class", "CharacteristicCell"}, {"selected", false},
            {"views", json::array({{{"id", id * 10}, {"kind", "label"}, {"identifier", "valueLabel"}, {"text", value}},
                                   {{"id", id * 10 + 1}, {"kind", "slider"}, {"value", 0.5}, {"min", 0}, {"max", 1}}})}};
}

json frame(std::vector<json> cells, const std::string& title = "Lightbulb Service") {
    return {{"type", "frame"},
            {"panes", json::array({{{"role", "primary"}, {"screen", {{"title", "Maison"}}}},
                                   {{"role", "secondary"}, {"screen", {{"title", title}, {"cells", cells}}}}})}};
}

// Whatever changed, the difference brings the old frame to the new one; what it says is
// only what changed, the whole of a part when the part changed shape.
TEST(FrameDiff, CarriesOnlyWhatChangedAndRebuildsTheNewFrame) {
    const json base = frame({cell(1, "50%"), cell(2, "20%"), cell(3, "On")});
    struct Case {
        const char* what;
        json to;
        json ops;
    };
    const Case cases[] = {
        {"nothing", base, json::array()},
        {"one value text", frame({cell(1, "50%"), cell(2, "21%"), cell(3, "On")}),
         json::array({{{"panes", 1, "screen", "cells", 1, "views", 0, "text"}, "21%"}})},
        {"the title of a screen", frame({cell(1, "50%"), cell(2, "20%"), cell(3, "On")}, "Ventilateur"),
         json::array({{{"panes", 1, "screen", "title"}, "Ventilateur"}})},
        {"a row more: the list rebuilt around the rows it kept", frame({cell(1, "50%"), cell(2, "20%"), cell(3, "On"), cell(4, "Off")}),
         json::array({{{"panes", 1, "screen", "cells"}, {0, 3}, json::array(), json::array({cell(4, "Off")})}})},
        {"a member more: the object whole", [&] {
             json f = base;
             f["panes"][0]["screen"]["back"] = "Maison";
             return f;
         }(),
         json::array({{{"panes", 0, "screen"}, {{"title", "Maison"}, {"back", "Maison"}}}})},
        {"another row in its place: that row whole", frame({cell(1, "50%"), cell(7, "90%"), cell(3, "On")}),
         json::array({{{"panes", 1, "screen", "cells", 1}, cell(7, "90%")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json ops = difference(base, c.to);
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(applied(base, ops), c.to);
    }
}

// A window of rows that moved on keeps the rows it still shows: they do not travel again,
// only the rows that came into it (and any change inside a kept row), whichever way it
// moved. Rows that left may come back as other rows with the same id (reused cells).
TEST(FrameDiff, AWindowThatMovedSendsOnlyTheRowsThatCameIntoIt) {
    auto rows = [](int from, int to, int changed = -1) {
        std::vector<json> out;
        for (int i = from; i < to; ++i) out.push_back(cell(i, i == changed ? "changed" : std::to_string(i) + "%"));
        return out;
    };
    const json base = frame(rows(0, 12));
    struct Case {
        const char* what;
        json to;
        std::size_t kept;  // rows of the old window the difference does not repeat
    };
    const Case cases[] = {
        {"scrolled down", frame(rows(4, 16)), 8},
        {"scrolled up", frame(rows(-3, 9)), 9},
        {"grew at both ends", frame(rows(-2, 14)), 12},
        {"scrolled down with a kept row changed", frame(rows(4, 16, 6)), 8},
        {"scrolled down, the rows that left reused below", [&] {
             auto moved = rows(4, 12);
             for (int i = 0; i < 4; ++i) moved.push_back(cell(i, "row " + std::to_string(12 + i)));
             return frame(moved);
         }(), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json ops = difference(base, c.to);
        EXPECT_EQ(applied(base, ops), c.to);
        std::size_t repeated = 0;
        for (const auto& row : base["panes"][1]["screen"]["cells"]) {
            if (ops.dump().find(row.dump()) != std::string::npos) ++repeated;
        }
        EXPECT_LE(repeated, base["panes"][1]["screen"]["cells"].size() - c.kept) << ops.dump();
        EXPECT_LT(ops.dump().size(), c.to.dump().size() * 2 / 3) << ops.dump();
    }
    // Nothing kept: the list whole, as before.
    const json elsewhere = frame(rows(40, 52));
    EXPECT_EQ(difference(base, elsewhere), json::array({{{"panes", 1, "screen", "cells"}, elsewhere["panes"][1]["screen"]["cells"]}}));
}

TEST(FrameDiff, TextsThatAreNotOneJsonValueAreNotRead) {
    for (const char* bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\" 1}", "[1] [2]", "\"open"}) {
        EXPECT_EQ(web::JsonTree::parse(std::make_shared<const std::string>(bad)), nullptr) << bad;
    }
    auto escaped = web::JsonTree::parse(std::make_shared<const std::string>(R"({"a\"b":["x\\",{"c":null}], "n": -1.5e3})"));
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->nodes().size(), 6u);
}

// A browser gets whole frames until it acknowledges one, then differences against the
// newest frame it was sent; a frame it already has is not sent again unless it asks to
// start over.
TEST(FrameDiff, HistorySendsDifferencesOnceTheBrowserAcknowledges) {
    web::FrameHistory history;
    auto first = text(frame({cell(1, "50%")}));
    auto second = text(frame({cell(1, "51%")}));
    auto third = text(frame({cell(1, "52%")}));
    auto fourth = text(frame({cell(1, "53%")}));

    auto m1 = json::parse(*history.messageFor(first));
    EXPECT_EQ(m1["type"], "frame");
    EXPECT_EQ(m1["seq"], 1);
    EXPECT_EQ(history.messageFor(std::make_shared<const std::string>(*first)), nullptr) << "the same frame again";
    history.acknowledge(7);  // never sent: ignored
    EXPECT_FALSE(history.acknowledged());

    // Not acknowledged yet: whole again.
    auto m2 = json::parse(*history.messageFor(second));
    EXPECT_EQ(m2["type"], "frame");
    EXPECT_EQ(m2["seq"], 2);

    // Acknowledged: the next ones are differences, each against the one sent before it,
    // even before that one is acknowledged.
    history.acknowledge(1);
    auto m3 = json::parse(*history.messageFor(third));
    EXPECT_EQ(m3["type"], "patch");
    EXPECT_EQ(m3["seq"], 3);
    EXPECT_EQ(m3["base"], 2);
    EXPECT_EQ(applied(json::parse(*second), m3["ops"]), json::parse(*third));
    auto m4 = json::parse(*history.messageFor(fourth));
    EXPECT_EQ(m4["base"], 3);
    EXPECT_EQ(applied(json::parse(*third), m4["ops"]), json::parse(*fourth));

    history.acknowledge(4);
    history.acknowledge(2);  // older than the acknowledged one: ignored
    EXPECT_EQ(history.acknowledged(), 4u);

    history.forgetAcknowledged();
    auto m5 = json::parse(*history.messageFor(fourth));
    EXPECT_EQ(m5["type"], "frame") << "asked to start over, even the frame sent last goes whole";
    EXPECT_EQ(m5["seq"], 5);
    EXPECT_EQ(history.wholeFramesSent(), 3u);
    EXPECT_EQ(history.differencesSent(), 2u);
}

// A difference that would be no smaller than the frame goes as the whole frame.
TEST(FrameDiff, AFrameThatChangedThroughoutGoesWhole) {
    web::FrameHistory history;
    history.messageFor(text(json::array({1, 2, 3})));
    history.acknowledge(1);
    auto m = history.messageFor(text(json::array({4, 5, 6})));
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, "[4,5,6]") << "a frame that is not an object travels as it is";
}

}  // namespace
