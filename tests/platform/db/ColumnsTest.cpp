#include "platform/db/Columns.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using db::Columns;

TEST(Columns, TextListsRoundTripWhateverTheyHold) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"", ""},
        {"org.domivo.property.readable", "org.domivo.property.writable"},
        {"12:not a length", "3:", ":", "::9"},
        {"line\nbreak", std::string("nul\0inside", 10), "é💡"},
    };
    for (const auto& list : lists) {
        std::string encoded = Columns::textList(list);
        EXPECT_EQ(Columns::textList(std::string_view(encoded)), list) << encoded;
    }
}

TEST(Columns, MalformedTextListsAreRefused) {
    for (const char* encoded : {"5:abc", "x:abc", "3abc", "-1:a", "3:abc4", "99999999999999999999999:a"}) {
        EXPECT_THROW(Columns::textList(std::string_view(encoded)), std::invalid_argument) << encoded;
    }
}
