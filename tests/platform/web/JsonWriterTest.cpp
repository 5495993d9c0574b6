#include "platform/web/JsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>

namespace {

std::string written(std::string_view text) {
    std::string out;
    web::JsonWriter(out).string(text);
    return out;
}


TEST(JsonWriter, StringsAreEscapedAndInvalidUtf8IsReplaced) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in;
        std::string out;  // without the quotes
    } cases[] = {
        {"plain", "Salon", "Salon"},
        {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
        {"named controls", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
        {"other controls", std::string("\x01\x1f\0x", 4), "\\u0001\\u001f\\u0000x"},
        {"delete is not a control in JSON", "\x7f", "\x7f"},
        {"two, three and four bytes", "é€𝄞", "é€𝄞"},
        {"stray continuation byte", "a\x80" "b", "a" + replacement + "b"},
        {"overlong slash", "\xC0\xAF", replacement + replacement},
        {"overlong three bytes", "\xE0\x80\xAF", replacement + replacement + replacement},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"cut short at the end", "ok\xE2\x82", "ok" + replacement + replacement},
        {"lead byte then ASCII", "\xC3(", replacement + "("},
    };
    for (const auto& c : cases) {
        std::string out = written(c.in);
        EXPECT_EQ(out, "\"" + c.out + "\"") << c.what;
        // Whatever went in, what comes out is valid JSON.
        EXPECT_TRUE(nlohmann::json::accept(out)) << c.what;
    }
}

TEST(JsonWriter, CommasKeysAndNestingMakeTheDocumentTheReaderExpects) {
    std::string out;
    web::JsonWriter w(out);
    w.beginObject();
    w.key("id").number(std::uint64_t{18446744073709551615u});
    w.key("negative").number(std::int64_t{-7});
    w.key("half").number(0.5);
    w.key("float").number(static_cast<double>(0.1f));
    w.key("nan").number(std::numeric_limits<double>::quiet_NaN());
    w.key("inf").number(std::numeric_limits<double>::infinity());
    w.key("on").boolean(true);
    w.key("none").stringOrNull(std::nullopt);
    w.key("some").stringOrNull(std::string("x"));
    w.key("empty").beginArray().endArray();
    w.key("rows").beginArray();
    w.beginObject().key("a").number(1).endObject();
    w.beginArray().number(1).number(2).endArray();
    w.null();
    w.endArray();
    w.escapedKey("we\"ird").string("");
    w.endObject();
    w.finish();

    auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["id"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(doc["negative"], -7);
    EXPECT_EQ(doc["half"], 0.5);
    EXPECT_EQ(doc["float"].get<double>(), static_cast<double>(0.1f));  // round-trips exactly
    EXPECT_TRUE(doc["nan"].is_null());
    EXPECT_TRUE(doc["inf"].is_null());
    EXPECT_EQ(doc["on"], true);
    EXPECT_TRUE(doc["none"].is_null());
    EXPECT_EQ(doc["some"], "x");
    EXPECT_EQ(doc["empty"], nlohmann::json::array());
    EXPECT_EQ(doc["rows"], nlohmann::json::parse(R"([{"a":1},[1,2],null])"));
    EXPECT_EQ(doc["we\"ird"], "");
}

}  // namespace
