#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/InputResult.h"
#include "platform/ui/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class AlertController;
class BarButtonItem;
class Button;
class ChartView;
class NavigationController;
class SegmentedControl;
class Slider;
class Switch;
class TableView;
class TableViewCell;
class TableViewController;
class TextField;
class View;
class ViewController;
}  // namespace ui

namespace ui::testing {

// Drives the toolkit as a person would and reads what is on screen.
//
// Every action goes through ui::UserInput (the display's own entry points, so an action on
// something that is not on screen is refused) and then runs the main loop until idle, so
// transitions, completions and posted callbacks have happened when it returns. Actions
// return an InputResult: `ASSERT_TRUE(ui.tapRow(...)) << ...;`.
class Driver {
public:
    // Drives a window (the launched application's, say) on `loop`.
    Driver(std::shared_ptr<Window> window, runloop::RunLoop& loop);
    // Puts `root` in a new visible window of the given width and lets it appear.
    static Driver show(std::shared_ptr<ViewController> root, runloop::RunLoop& loop,
                       double width = Window::defaultWidth);

    Window& window() const { return *window_; }
    const std::shared_ptr<Window>& windowPointer() const { return window_; }
    runloop::RunLoop& loop() const { return *loop_; }
    // Runs the loop until nothing is left to do now.
    void settle();

    // ---- What is on screen ----
    std::vector<std::shared_ptr<ViewController>> visibleScreens() const;
    // The frontmost visible screen of type T (presented screens first, then the detail
    // pane, then the list pane), or nullptr.
    template <class T>
    std::shared_ptr<T> visible() const {
        auto screens = visibleScreens();
        for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
            if (auto t = std::dynamic_pointer_cast<T>(*it)) return t;
        }
        return nullptr;
    }
    // The top screen of the list pane, of the detail pane (nullptr when collapsed or none),
    // and of the frontmost pane.
    std::shared_ptr<ViewController> primaryTop() const;
    std::shared_ptr<ViewController> secondaryTop() const;
    std::shared_ptr<ViewController> frontTop() const;
    // The presented alert, or nullptr.
    std::shared_ptr<AlertController> alert() const;
    // The banner on show in the window, if any (Window::showBanner).
    const std::optional<Banner>& banner() const { return window_->banner(); }
    // What the navigation bar shows as the screen's title.
    std::optional<std::string> barTitle(const ViewController& screen) const;
    // The bar items on screen: navigation bars (left, then right) and toolbars of the visible panes.
    std::vector<std::shared_ptr<BarButtonItem>> visibleBarButtons() const;

    struct Row {
        IndexPath indexPath;
        std::shared_ptr<TableViewCell> cell;
        std::optional<std::string> text;    // the textLabel's, when the cell has one
        std::optional<std::string> detail;  // the detailTextLabel's, when the cell has one
    };
    struct Section {
        std::optional<std::string> header;
        int rowCount = 0;
        std::vector<Row> visibleRows;
    };
    // The table as it stands: each section's header, row count and visible rows.
    std::vector<Section> sections(const TableView& table) const;
    std::shared_ptr<TableViewCell> cell(const TableView& table, IndexPath row) const;
    // A subview of a cell (or any view) by its identifier (storyboard id or outlet name).
    template <class V>
    static std::shared_ptr<V> find(const std::shared_ptr<View>& root, std::string_view identifier) {
        return std::dynamic_pointer_cast<V>(findView(root, identifier));
    }
    static std::shared_ptr<View> findView(const std::shared_ptr<View>& root, std::string_view identifier);

    // ---- Actions ----
    InputResult tapRow(const TableView& table, IndexPath row);
    InputResult tapRow(TableViewController& screen, IndexPath row);
    InputResult deleteRow(const TableView& table, IndexPath row);
    // Scrolls the table's viewport.
    InputResult scroll(const TableView& table, int firstRow, int rowCount);

    // A visible bar button whose title or identifier is `titleOrIdentifier` (refused when
    // none or several match).
    InputResult tapBarButton(std::string_view titleOrIdentifier);
    InputResult tapBarButton(const BarButtonItem& item);
    InputResult tapDisplayModeButton();
    // The back button of the one visible stack that has one (refused when none or several).
    InputResult goBack();
    InputResult goBack(const NavigationController& stack);

    InputResult toggle(const Switch& control, bool on);
    // Moves the slider to `value`, then lets go (unless `release` is false).
    InputResult slide(const Slider& control, float value, bool release = true);
    InputResult releaseSlider(const Slider& control);
    InputResult pickSegment(const SegmentedControl& control, int index);
    InputResult pickRange(const ChartView& chart, int index);
    InputResult type(const TextField& field, std::string text);
    InputResult tap(const Button& button);

    // Types into the presented alert's text field, and answers it by an action's title.
    InputResult typeInAlert(std::size_t field, std::string text);
    InputResult answerAlert(std::string_view actionTitle);

    InputResult setWidth(double points);
    // A phone-sized (390 points) and a desktop-sized (1024 points) window.
    InputResult narrow() { return setWidth(390); }
    InputResult widen() { return setWidth(Window::defaultWidth); }

private:
    InputResult settled(InputResult result);

    std::shared_ptr<Window> window_;
    runloop::RunLoop* loop_;
};

}  // namespace ui::testing
