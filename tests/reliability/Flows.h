/*
 * Drives the screens of the one running application through its UI driver and turns what they show
 * into text that tests can compare. The opening helpers build on one another: a characteristic is
 * reached through its service, the service through its accessory, and the accessory through its
 * row on the home screen. Flows objects share the same LiveApp, so screens left open by one case
 * are still there for the next, and a case starts with reset(). Steps that go wrong are reported
 * as gtest failures where they happen.
 */
#pragma once

// Getting around the application that LiveApp runs, as a person would: the home screen's
// rows, an accessory, its first service, a characteristic, a rename; and what the visible
// screens show.
#include "LiveApp.h"

#include "characteristic/CharacteristicCell.h"
#include "characteristic/CharacteristicView.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "inspection/NameEditor.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Domivo::reliability {

// An ASSERT in a void helper returns from that helper only, so a caller that must not go on checks
// HasFatalFailure() itself. Helpers that return a value cannot use ASSERT: they use EXPECT and
// return null when they cannot continue.
struct Flows {
    using Driver = ui::testing::Driver;

    // Must stay declared before `ui`, whose initializer reads it: members are initialized in
    // declaration order.
    LiveApp& app = LiveApp::shared();
    Driver& ui = *app.ui;

    // Null when the primary side's top screen is not the home screen. rowOf() and openAccessory()
    // dereference the result unchecked, which is why reset() asserts it first.
    std::shared_ptr<HomeView> homeView() const { return std::dynamic_pointer_cast<HomeView>(ui.primaryTop()); }

    // The home screen's row showing the accessory named `name`.
    std::optional<ui::IndexPath> rowOf(std::string_view name) const {
        for (const auto& section : ui.sections(*homeView()->tableView())) {
            for (const auto& row : section.visibleRows) {
                // A label without text compares unequal to every name, even an empty one.
                auto label = Driver::find<ui::Label>(row.cell, "nameLabel");
                if (label && label->text() == name) return row.indexPath;
            }
        }
        return std::nullopt;
    }

    // Closes whatever a case left open.
    void reset() {
        // Cancels one alert at most. The result is dropped because the next line reports an alert
        // that had no such button, or a second one that followed. Screens opened on the secondary
        // side stay open.
        if (ui.alert()) (void)ui.answerAlert("Cancel");
        ASSERT_FALSE(ui.alert()) << "an alert stays on screen";
        ASSERT_TRUE(homeView());
    }

    std::shared_ptr<AccessoryView> openAccessory(std::string_view name) {
        auto row = rowOf(name);
        EXPECT_TRUE(row) << "no row for " << name;
        if (!row) return nullptr;
        EXPECT_TRUE(ui.tapRow(*homeView()->tableView(), *row));
        auto view = std::dynamic_pointer_cast<AccessoryView>(ui.secondaryTop());
        // Comparing the name matters: if the tap opened nothing, the accessory screen of an
        // earlier case could still be on top and pass the cast.
        EXPECT_TRUE(view && view->accessory() && view->accessory()->name() == name);
        return view;
    }

    // The accessory's first interactive service.
    std::shared_ptr<ServiceView> openService(std::string_view accessoryName) {
        auto accessoryView = openAccessory(accessoryName);
        if (!accessoryView) return nullptr;
        EXPECT_TRUE(ui.tapRow(*accessoryView, {AccessoryView::interactiveServicesSection, 0}));
        auto view = std::dynamic_pointer_cast<ServiceView>(ui.secondaryTop());
        EXPECT_TRUE(view);
        return view;
    }

    std::optional<ui::IndexPath> characteristicRow(ServiceView& view, std::string_view type) const {
        for (const auto& section : ui.sections(*view.tableView())) {
            for (const auto& row : section.visibleRows) {
                // Null for rows drawn by another kind of cell, which are skipped. With two
                // characteristics of the same type, the first row wins.
                auto cell = std::dynamic_pointer_cast<CharacteristicCell>(row.cell);
                if (cell && cell->characteristic() && cell->characteristic()->characteristicType() == type)
                    return row.indexPath;
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<CharacteristicView> openCharacteristic(std::string_view accessoryName, std::string_view type) {
        auto serviceView = openService(accessoryName);
        if (!serviceView) return nullptr;
        auto row = characteristicRow(*serviceView, type);
        EXPECT_TRUE(row) << "no row for the characteristic " << type;
        if (!row) return nullptr;
        EXPECT_TRUE(ui.tapRow(*serviceView, *row));
        auto view = std::dynamic_pointer_cast<CharacteristicView>(ui.secondaryTop());
        EXPECT_TRUE(view);
        return view;
    }

    void rename(ui::TableViewController& screen, const std::string& text) {
        ASSERT_TRUE(ui.tapRow(screen, {0, 0}));
        auto editor = std::dynamic_pointer_cast<NameEditor>(ui.secondaryTop());
        ASSERT_TRUE(editor);
        ASSERT_TRUE(ui.type(*editor->nameField.lock(), text));
        // There is no save step: callers expect the rename to have been attempted once this
        // returns. Going back also restores the starting screen, so that screens() taken before
        // and after a refused rename can be equal.
        ASSERT_TRUE(ui.goBack());
    }

    // What the visible screens show (alerts aside): titles, bar buttons, and every visible
    // row with its labels and controls.
    std::string screens() const {
        std::ostringstream out;
        for (const auto& screen : ui.visibleScreens()) {
            // A case may take its first text with an alert up and its second after answering it;
            // leaving alerts out keeps the two comparable.
            if (std::dynamic_pointer_cast<ui::AlertController>(screen)) continue;
            // The type name is the compiler's own spelling, so compare these texts within one run
            // and don't store them as expected values.
            out << typeid(*screen).name() << " \"" << ui.barTitle(*screen).value_or("") << "\"\n";
            auto table = std::dynamic_pointer_cast<ui::TableViewController>(screen);
            if (!table || !table->isViewLoaded()) continue;
            for (const auto& section : ui.sections(*table->tableView())) {
                out << "  [" << section.header.value_or("") << "] " << section.rowCount << "\n";
                for (const auto& row : section.visibleRows) {
                    // A row with neither text nor detail, holding a label and a switch that is on,
                    // gives `     |  «Lampe du salon» [on]`.
                    out << "    " << row.text.value_or("") << " | " << row.detail.value_or("");
                    describe(out, row.cell);
                    out << "\n";
                }
            }
        }
        for (const auto& item : ui.visibleBarButtons())
            out << "bar " << item->title().value_or("") << (item->isEnabled() ? "" : " (disabled)") << "\n";
        return out.str();
    }

    static void describe(std::ostringstream& out, const std::shared_ptr<ui::View>& view) {
        // Returning here leaves out the whole subtree of a hidden view, so a control that becomes
        // hidden or visible changes the text.
        if (!view || view->isHidden()) return;
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) out << " «" << label->text().value_or("") << "»";
        if (auto toggle = std::dynamic_pointer_cast<ui::Switch>(view)) out << (toggle->isOn() ? " [on]" : " [off]");
        // Streams print six significant digits by default, so a smaller change of the slider
        // doesn't show.
        if (auto slider = std::dynamic_pointer_cast<ui::Slider>(view)) out << " [" << slider->value() << "]";
        if (auto segments = std::dynamic_pointer_cast<ui::SegmentedControl>(view))
            out << " [segment " << segments->selectedSegmentIndex() << "]";
        for (const auto& subview : view->subviews()) describe(out, subview);
    }

    // The screens still answer: the home screen regroups by category and back, and another
    // accessory opens with its name.
    void expectUsable() {
        auto home = homeView();
        ASSERT_TRUE(home);
        std::shared_ptr<ui::SegmentedControl> grouping;
        for (const auto& item : home->toolbarItems())
            if (auto control = std::dynamic_pointer_cast<ui::SegmentedControl>(item->customView())) grouping = control;
        ASSERT_TRUE(grouping);
        // A copy, so it still holds the old header after the regrouping. The check needs segment 0
        // selected at the start: from segment 1, the next pick would change nothing and the
        // headers would be equal.
        auto roomsFirst = ui.sections(*home->tableView()).at(0).header;
        ASSERT_TRUE(ui.pickSegment(*grouping, 1));
        EXPECT_NE(ui.sections(*home->tableView()).at(0).header, roomsFirst);
        // Puts the grouping back, because later cases use the same home screen.
        ASSERT_TRUE(ui.pickSegment(*grouping, 0));
        EXPECT_EQ(ui.sections(*home->tableView()).at(0).header, roomsFirst);
        auto other = openAccessory("Lampadaire");
        ASSERT_TRUE(other);
        // openAccessory() checked the accessory's name in the model; this checks the name the
        // table shows, in the row that rename() taps.
        EXPECT_EQ(ui.sections(*other->tableView()).at(0).visibleRows.at(0).detail, "Lampadaire");
    }
};

}  // namespace Domivo::reliability
