/*
 * Checks the small helpers the inspection screens use for their property rows: the yes/no text,
 * the service type text and the functions that fill a table cell from a property list. The type
 * text is tested on real services built through the platform from records, while the cell tests
 * need just a table and three shared cells. Because those cells are reused on purpose, a value
 * left over from an earlier row shows up as a failure.
 */
#include "InspectionFixture.h"

#include "platform/hk/Accessory.h"
#include "platform/hk/Home.h"
#include "platform/hk/ServiceTypes.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shared/PropertyRow.h"

#include <gtest/gtest.h>

namespace Domivo::testing {
namespace {

TEST(YesNoText, WritesExactlyYesOrNo) {
    EXPECT_EQ(yesNoText(true), "YES");
    EXPECT_EQ(yesNoText(false), "NO");
}

class ServiceTypeTextTest : public InspectionTest {};

TEST_F(ServiceTypeTextTest, AppendsServiceUnlessTheDescriptionEndsWithIt) {
    struct Case {
        std::string description;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Outlet", "Outlet Service"},
        {"Accessory Information Service", "Accessory Information Service"},
        {"Service", "Service"},
        {"Lightbulb service", "Lightbulb service Service"},  // the suffix test is case-sensitive
        {"Services", "Services Service"},
        {"", " Service"},
    };
    // One service is made per case, in the same order, so built[i] belongs to cases[i]. The size
    // check further down guards that indexing.
    std::vector<hk::ServiceRecord> services;
    for (const auto& c : cases) {
        auto record = service(hk::ServiceType::outlet, "S");
        record.localizedDescription = c.description;
        services.push_back(record);
    }
    auto added = addHome(home("Maison", {accessory("Prise", services)}));
    ASSERT_TRUE(added);
    const auto& built = added->accessories().at(0)->services();
    ASSERT_EQ(built.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(serviceTypeText(*built[i]), cases[i].expected) << "description \"" << cases[i].description << "\"";
    }
}

// The property cell rule, on a table whose prototypes always hand back the same cell, so
// every render reuses what the previous one left behind.
class PropertyCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory captures a copy of the shared pointer, so the table hands out the very
        // object stored in the map and the tests can compare cells by pointer.
        for (auto& [identifier, cell] : cells) {
            table.registerCell(identifier, [c = cell] { return c; });
        }
    }

    ui::TableView table;
    std::map<std::string, std::shared_ptr<ui::TableViewCell>> cells = {
        {"NameCell", std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, "NameCell")},
        {"PropertyCell", std::make_shared<ui::TableViewCell>(ui::CellStyle::value1, "PropertyCell")},
        {"BasicCell", std::make_shared<ui::TableViewCell>(ui::CellStyle::basic, "BasicCell")},
    };
    // Row 2 has no value and row 3 has an empty one; the two must stay distinguishable in the
    // cell.
    PropertyList rows = {{"Name", "Lampe"}, {"Manufacturer", "Domivo"}, {"Model", std::nullopt}, {"Empty", ""}};
};

TEST_F(PropertyCellTest, ShowsLabelAndValueAndClearsAnAbsentValueInAReusedCell) {
    auto cell = propertyCell(table, {0, 1}, rows, "PropertyCell");
    ASSERT_EQ(cell, cells["PropertyCell"]);
    EXPECT_EQ(cell->textLabel()->text(), "Manufacturer");
    EXPECT_EQ(cell->detailTextLabel()->text(), "Domivo");

    // The return value can be ignored because the same cell comes back. It still holds "Domivo"
    // from row 1, which the missing value of row 2 has to clear.
    propertyCell(table, {0, 2}, rows, "PropertyCell");
    EXPECT_EQ(cell->textLabel()->text(), "Model");
    EXPECT_EQ(cell->detailTextLabel()->text(), std::nullopt) << "the old value must not stay standing";

    propertyCell(table, {0, 3}, rows, "PropertyCell");
    EXPECT_EQ(cell->detailTextLabel()->text(), "") << "an empty value is shown as an empty text";
}

TEST_F(PropertyCellTest, APrototypeWithoutDetailLabelStillShowsTheLabel) {
    auto cell = propertyCell(table, {0, 1}, rows, "BasicCell");
    // A basic cell has no detail label, so the value "Domivo" has nowhere to go and must be
    // skipped without dereferencing null.
    ASSERT_EQ(cell->detailTextLabel(), nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "Manufacturer");
}

TEST_F(PropertyCellTest, TheNameRowComesFromNameCellAndTheOthersFromPropertyCell) {
    EXPECT_EQ(namedPropertyCell(table, {0, 0}, rows), cells["NameCell"]);
    EXPECT_EQ(cells["NameCell"]->textLabel()->text(), "Name");
    // Row 0 is the name row checked above, so the loop starts at 1 and covers the three remaining
    // rows.
    for (int row = 1; row < static_cast<int>(rows.size()); ++row) {
        EXPECT_EQ(namedPropertyCell(table, {0, row}, rows), cells["PropertyCell"]) << "row " << row;
    }
}

}  // namespace
}  // namespace Domivo::testing
