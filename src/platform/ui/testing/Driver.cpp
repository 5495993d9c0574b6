/*
 * Lets a test act on one window's widgets and read back what is shown. Actions pass the target's
 * object id to UserInput along with the window, then go through settled(), which runs the loop
 * before the result is returned. Queries read the window's panes as they stand and don't run the
 * loop, so after changing state outside an action, call settle() before reading. Refusals decided
 * here, such as an ambiguous bar button, return before any input is sent and without running the
 * loop.
 */
#include "platform/ui/testing/Driver.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ChartView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UserInput.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ui::testing {

// The window is shared, but the loop is kept as a plain pointer, so it must outlive the driver and
// its copies.
Driver::Driver(std::shared_ptr<Window> window, runloop::RunLoop& loop) : window_(std::move(window)), loop_(&loop) {}

Driver Driver::show(std::shared_ptr<ViewController> root, runloop::RunLoop& loop, double width) {
    auto window = Window::make();
    // The width is set before the root goes in, so the root is installed at its final size rather
    // than resized afterwards.
    window->setWidth(width);
    window->setRootViewController(std::move(root));
    window->makeKeyAndVisible();
    // The driver takes its own reference to the window, which keeps it alive after this local goes
    // away.
    Driver driver(window, loop);
    driver.settle();
    return driver;
}

void Driver::settle() {
    loop_->runUntilIdle();
}

// The UserInput call is the argument, so it has already happened when this body starts: act, run
// the loop, then report. The loop runs for refused input too.
InputResult Driver::settled(InputResult result) {
    settle();
    return result;
}

// ---- What is on screen ----

std::vector<std::shared_ptr<ViewController>> Driver::visibleScreens() const {
    return window_->visibleViewControllers();
}

// Takes the first pane that is not secondary, whatever its exact role, so it also answers when
// there is just one pane that is not split.
std::shared_ptr<ViewController> Driver::primaryTop() const {
    for (const auto& pane : window_->visiblePanes()) {
        if (pane.role != Window::Pane::Role::secondary) return pane.top;
    }
    return nullptr;
}

std::shared_ptr<ViewController> Driver::secondaryTop() const {
    for (const auto& pane : window_->visiblePanes()) {
        if (pane.role == Window::Pane::Role::secondary) return pane.top;
    }
    return nullptr;
}

// Relies on visiblePanes() listing the frontmost pane last, the same back-to-front order that
// visible() depends on when it searches from the end.
std::shared_ptr<ViewController> Driver::frontTop() const {
    auto panes = window_->visiblePanes();
    return panes.empty() ? nullptr : panes.back().top;
}

// The cast gives nullptr both when nothing is presented and when the presented screen is some
// other kind of controller.
std::shared_ptr<AlertController> Driver::alert() const {
    return std::dynamic_pointer_cast<AlertController>(window_->presentedViewController());
}

std::optional<std::string> Driver::barTitle(const ViewController& screen) const {
    // navigationItem() makes the screen's item on first use and has no const form; reading
    // its title through it changes nothing that is shown.
    auto& item = const_cast<ViewController&>(screen).navigationItem();
    // A title set on the navigation item wins; the screen's own title is used when the item has
    // none.
    return item.title() ? item.title() : screen.title();
}

// Items are not deduplicated: one placed in two bars is listed twice, and tapBarButton() by title
// then counts two matches and refuses.
std::vector<std::shared_ptr<BarButtonItem>> Driver::visibleBarButtons() const {
    std::vector<std::shared_ptr<BarButtonItem>> items;
    for (const auto& pane : window_->visiblePanes()) {
        // Bars belong to a navigation stack, so a pane without one contributes nothing even if its
        // screen has bar items. The check also guards the uses of top and stack below.
        if (!pane.stack || !pane.top) continue;
        auto& nav = pane.top->navigationItem();
        for (const auto& i : nav.leftBarButtonItems()) items.push_back(i);
        for (const auto& i : nav.rightBarButtonItems()) items.push_back(i);
        if (!pane.stack->isToolbarHidden()) {
            for (const auto& i : pane.top->toolbarItems()) items.push_back(i);
        }
    }
    return items;
}

// Works in two passes. The first adds an entry for each section, so an entry's index equals its
// section number; the second files the visible rows under them. With three sections and just rows
// 0 and 1 of section 1 in view, the result has three entries, and entry 1 holds both rows.
// rowCount counts the whole section, not the visible part.
std::vector<Driver::Section> Driver::sections(const TableView& table) const {
    std::vector<Section> out;
    for (int s = 0; s < table.numberOfSections(); ++s) {
        Section section;
        section.header = table.headerTitleForSection(s);
        section.rowCount = table.numberOfRowsInSection(s);
        out.push_back(std::move(section));
    }
    for (const auto& p : table.indexPathsForVisibleRows()) {
        Row row;
        row.indexPath = p;
        row.cell = table.cellForRowAtIndexPath(p);
        if (auto label = row.cell->textLabel()) row.text = label->text();
        if (auto label = row.cell->detailTextLabel()) row.detail = label->text();
        // The sign is tested before the cast, because a negative section would turn into a huge
        // index. A row whose section is out of range is left out.
        if (p.section >= 0 && p.section < static_cast<int>(out.size())) {
            out[static_cast<std::size_t>(p.section)].visibleRows.push_back(std::move(row));
        }
    }
    return out;
}

std::shared_ptr<TableViewCell> Driver::cell(const TableView& table, IndexPath row) const {
    return table.cellForRowAtIndexPath(row);
}

// For a cell, the two label names are answered first and without falling back: a missing label
// gives nullptr, and a subview with the same identifier is not searched for.
std::shared_ptr<View> Driver::findView(const std::shared_ptr<View>& root, std::string_view identifier) {
    if (!root) return nullptr;
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(root)) {
        if (identifier == "textLabel") return cell->textLabel();
        if (identifier == "detailTextLabel") return cell->detailTextLabel();
    }
    return root->viewWithIdentifier(identifier);
}

// ---- Actions ----

InputResult Driver::tapRow(const TableView& table, IndexPath row) {
    return settled(UserInput::tapRow(*window_, table.objectId(), row));
}

InputResult Driver::tapRow(TableViewController& screen, IndexPath row) {
    return tapRow(*screen.tableView(), row);
}

InputResult Driver::deleteRow(const TableView& table, IndexPath row) {
    return settled(UserInput::deleteRow(*window_, table.objectId(), row));
}

InputResult Driver::scroll(const TableView& table, int firstRow, int rowCount) {
    return settled(UserInput::setViewport(*window_, table.objectId(), firstRow, rowCount));
}

// Counts matches instead of stopping at the first, so an ambiguous name is reported rather than
// tapped by chance. An item whose title and identifier both match counts once.
InputResult Driver::tapBarButton(std::string_view titleOrIdentifier) {
    std::shared_ptr<BarButtonItem> match;
    int matches = 0;
    for (const auto& item : visibleBarButtons()) {
        bool byTitle = item->title() && *item->title() == titleOrIdentifier;
        bool byId = !item->identifier().empty() && item->identifier() == titleOrIdentifier;
        if (byTitle || byId) {
            match = item;
            ++matches;
        }
    }
    if (matches == 0) return base::failure("no visible bar button is titled or named \"" + std::string(titleOrIdentifier) + "\"");
    if (matches > 1) return base::failure(std::to_string(matches) + " visible bar buttons match \"" + std::string(titleOrIdentifier) + "\"");
    return tapBarButton(*match);
}

InputResult Driver::tapBarButton(const BarButtonItem& item) {
    return settled(UserInput::tapBarButton(*window_, item.objectId()));
}

// Takes the first match in bar order; unlike the search by title, several matches are not refused.
InputResult Driver::tapDisplayModeButton() {
    for (const auto& item : visibleBarButtons()) {
        if (item->systemItem() == BarButtonSystemItem::displayMode) return tapBarButton(*item);
    }
    return base::failure("no display mode button is on screen");
}

InputResult Driver::goBack() {
    std::shared_ptr<NavigationController> only;
    int count = 0;
    for (const auto& pane : window_->visiblePanes()) {
        if (pane.stack && pane.stack->showsBackButton()) {
            // Holds the last stack found, which is the sole one in the case where it is used, a
            // count of 1.
            only = pane.stack;
            ++count;
        }
    }
    if (count == 0) return base::failure("no visible stack shows a back button");
    if (count > 1) return base::failure("several visible stacks show a back button; name one");
    return goBack(*only);
}

InputResult Driver::goBack(const NavigationController& stack) {
    return settled(UserInput::goBack(*window_, stack.objectId()));
}

InputResult Driver::toggle(const Switch& control, bool on) {
    return settled(UserInput::setSwitch(*window_, control.objectId(), on));
}

// Moving and releasing are two inputs with the loop run after both, so callbacks from the move
// finish before the release is sent. If the move is refused, no release follows and that refusal
// is returned; otherwise the result is the release's. With release false, the caller ends the drag
// through releaseSlider().
InputResult Driver::slide(const Slider& control, float value, bool release) {
    auto moved = settled(UserInput::slide(*window_, control.objectId(), value));
    if (!moved || !release) return moved;
    return releaseSlider(control);
}

InputResult Driver::releaseSlider(const Slider& control) {
    return settled(UserInput::releaseSlider(*window_, control.objectId()));
}

InputResult Driver::pickSegment(const SegmentedControl& control, int index) {
    return settled(UserInput::pickSegment(*window_, control.objectId(), index));
}

InputResult Driver::pickRange(const ChartView& chart, int index) {
    return settled(UserInput::pickChartRange(*window_, chart.objectId(), index));
}

InputResult Driver::type(const TextField& field, std::string text) {
    return settled(UserInput::typeText(*window_, field.objectId(), std::move(text)));
}

InputResult Driver::tap(const Button& button) {
    return settled(UserInput::tapButton(*window_, button.objectId()));
}

// The field index counts from zero: with two fields, 0 and 1 are accepted and 2 is refused with
// the count in the message.
InputResult Driver::typeInAlert(std::size_t field, std::string text) {
    auto a = alert();
    if (!a) return base::failure("no alert is presented");
    if (field >= a->textFields().size()) {
        return base::failure("the alert has " + std::to_string(a->textFields().size()) + " text fields");
    }
    return type(*a->textFields()[field], std::move(text));
}

InputResult Driver::answerAlert(std::string_view actionTitle) {
    // This reference keeps the alert and its actions alive while the loop runs, even if answering
    // dismisses the alert.
    auto a = alert();
    if (!a) return base::failure("no alert is presented");
    for (const auto& action : a->actions()) {
        // Titles must match exactly, and the first action with the title is used if several share
        // it.
        if (action->title() == actionTitle) return settled(UserInput::answerAlert(*window_, action->objectId()));
    }
    return base::failure("the alert has no action \"" + std::string(actionTitle) + "\"");
}

// narrow() and widen() come through here, so the loop has run after the resize before the panes
// are read again.
InputResult Driver::setWidth(double points) {
    return settled(UserInput::setWidth(*window_, points));
}

}  // namespace ui::testing
