/*
 * Builds a table screen whose controls, buttons and rows write text entries to one shared list, so
 * a test can check what reached the screen and in what order. viewDidLoad sets starting values,
 * attaches the handlers and registers two kinds of cell, which the data source methods then fill.
 * Section 0 hosts the screen's own control objects, while section 1 is generated from a row count
 * that a delete lowers. Selecting a row in section 1 needs the screen to be inside a navigation
 * controller.
 */
#pragma once

// A small toolkit scene for the encoder and decoder tests: a stack whose root lists a
// section of controls (switch, slider, segments, text field) and a section of `items`
// rows that push a detail screen. Each control records what it receives.

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

#include <memory>
#include <string>
#include <vector>

namespace webtest {

class SceneScreen : public ui::TableViewController {
public:
    explicit SceneScreen(int items) : items_(items) { setTitle("Scene"); }

    std::vector<std::string> events;  // what the screen object received, in order
    // The controls exist as soon as the screen does, but their starting values and handlers arrive
    // only with viewDidLoad.
    std::shared_ptr<ui::Switch> power = std::make_shared<ui::Switch>();
    std::shared_ptr<ui::Slider> level = std::make_shared<ui::Slider>();
    std::shared_ptr<ui::SegmentedControl> mode =
        std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"Off", "Eco", "Comfort"});
    std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>();
    std::shared_ptr<ui::BarButtonItem> add = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::add);
    std::shared_ptr<ui::BarButtonItem> edit = std::make_shared<ui::BarButtonItem>("Edit");
    std::shared_ptr<ui::BarButtonItem> refresh = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::refresh);

    void viewDidLoad() override {
        ui::TableViewController::viewDidLoad();
        // The handlers end up stored in controls the screen owns, so a shared pointer captured
        // there would form a cycle and keep the screen alive forever. Each handler locks the weak
        // pointer and does nothing once the screen is gone.
        std::weak_ptr<SceneScreen> weak = sharedAs<SceneScreen>();
        // Makes a handler for events that carry no value. The text is captured by copy because the
        // handler outlives this call.
        auto record = [weak](std::string what) {
            return [weak, what](const std::shared_ptr<ui::Object>&) {
                if (auto self = weak.lock()) self->events.push_back(what);
            };
        };
        // Starting values are set before any handler is attached, so this setup leaves no entries
        // in `events`.
        level->setRange(0, 10);
        level->setValue(2);
        mode->setSelectedSegmentIndex(1);
        mode->setTintColor(ui::Color::orange());
        field->setPlaceholder("Name");
        power->addAction([weak](const std::shared_ptr<ui::Object>&) {
            if (auto self = weak.lock()) self->events.push_back(std::string("power ") + (self->power->isOn() ? "on" : "off"));
        }, ui::ControlEvent::valueChanged);
        level->addAction([weak](const std::shared_ptr<ui::Object>&) {
            if (auto self = weak.lock()) self->events.push_back("level " + std::to_string(self->level->value()));
        }, ui::ControlEvent::valueChanged);
        level->addAction(record("level released"), ui::ControlEvent::touchUpInside);
        // The recorded index is zero-based: the scene starts on 1, "Eco", and choosing "Comfort"
        // records "mode 2".
        mode->addAction([weak](const std::shared_ptr<ui::Object>&) {
            if (auto self = weak.lock()) self->events.push_back("mode " + std::to_string(self->mode->selectedSegmentIndex()));
        }, ui::ControlEvent::valueChanged);
        field->addAction([weak](const std::shared_ptr<ui::Object>&) {
            if (auto self = weak.lock()) self->events.push_back("field " + self->field->text().value_or(""));
        }, ui::ControlEvent::editingChanged);
        field->addAction(record("field return"), ui::ControlEvent::editingDidEnd);
        add->setAction(record("add"));
        edit->setAction(record("edit"));
        edit->setEnabled(false);
        refresh->setAction(record("refresh"));
        navigationItem().setRightBarButtonItem(add);
        navigationItem().setLeftBarButtonItem(edit);
        setToolbarItems({refresh});

        tableView()->registerCell("Control", [] {
            return std::make_shared<ui::TableViewCell>(ui::CellStyle::basic, "Control");
        });
        tableView()->registerCell("Item", [] {
            auto cell = std::make_shared<ui::TableViewCell>(ui::CellStyle::subtitle, "Item");
            cell->setAccessoryType(ui::CellAccessoryType::disclosureIndicator);
            // The badge is added once, when the cell is made. Adding it while filling a row would
            // stack another badge on each reuse.
            auto badge = std::make_shared<ui::Label>(std::string("!"));
            badge->setIdentifier("badge");
            badge->setRole("badge");
            cell->addSubview(badge);
            return cell;
        });
        tableView()->setAllowsSwipeToDelete(true);
    }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    // The 4 must agree with the titles array and the control chosen per row in
    // cellForRowAtIndexPath; a fifth row would index past the titles.
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 0 ? 4 : items_; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override {
        return section == 0 ? std::optional<std::string>("Controls") : std::nullopt;
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override {
        if (path.section == 0) {
            auto cell = table.dequeueReusableCellWithIdentifier("Control", path);
            static const char* titles[] = {"Power", "Level", "Mode", "Name"};
            cell->textLabel()->setText(titles[path.row]);
            // The cell keeps the control of its row (cells of this identifier are not reused
            // across rows in this scene: all four stay visible).
            std::shared_ptr<ui::View> control = path.row == 0   ? std::shared_ptr<ui::View>(power)
                                                : path.row == 1 ? std::shared_ptr<ui::View>(level)
                                                : path.row == 2 ? std::shared_ptr<ui::View>(mode)
                                                                : std::shared_ptr<ui::View>(field);
            // A cell that already has this row's control as its last subview is left alone, so a
            // reload does not add the control again.
            if (cell->subviews().empty() || cell->subviews().back() != control) {
                control->setRole("control");
                cell->addSubview(control);
            }
            cell->setSelectionStyle(ui::CellSelectionStyle::none);
            return cell;
        }
        auto cell = table.dequeueReusableCellWithIdentifier("Item", path);
        cell->textLabel()->setText("Item " + std::to_string(path.row));
        cell->detailTextLabel()->setText(path.row % 2 ? "odd" : "even");
        // Text, colour and badge visibility are set for every row, not just the special ones,
        // since a reused cell still carries its previous row's look. Row 3 becomes "Item 3",
        // "odd", orange, badge hidden.
        cell->detailTextLabel()->setTextColor(path.row % 2 ? ui::Color::orange() : ui::Color::secondaryLabel());
        cell->viewWithIdentifier("badge")->setHidden(path.row != 1);
        return cell;
    }
    bool canEditRowAtIndexPath(ui::TableView&, ui::IndexPath path) override { return path.section == 1; }
    // The count drops before the reload, which asks for it again. Titles come from positions: with
    // 5 items, deleting row 2 records "delete 2" and leaves "Item 0" to "Item 3".
    void commitEditingStyle(ui::TableView& table, ui::EditingStyle, ui::IndexPath path) override {
        events.push_back("delete " + std::to_string(path.row));
        --items_;
        table.reloadData();
    }
    // Selections in both sections are recorded, but only items navigate: "select 0.2" pushes
    // nothing, while "select 1.3" pushes a screen titled "Item 3".
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath path) override {
        events.push_back("select " + std::to_string(path.section) + "." + std::to_string(path.row));
        if (path.section != 1) return;
        auto detail = std::make_shared<ui::TableViewController>();
        detail->setTitle("Item " + std::to_string(path.row));
        navigationController()->pushViewController(detail, true);
    }

private:
    int items_;
};

}  // namespace webtest
