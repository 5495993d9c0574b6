/*
 * Names the screens a window shows as a text address, and steers a window to such an address. An
 * address is a run of /kind/identifier pairs, with a for an accessory, s for a service and c for a
 * characteristic, read from the stacks on show. Opening compares the address with the screens
 * already there, takes off those that differ and selects rows, from the home list onward, for the
 * rest. Where a table has not loaded yet, the work is posted to the main run loop and starts over
 * from the comparison.
 */
#include "core/SceneAddress.h"

#include "characteristic/CharacteristicCell.h"
#include "characteristic/CharacteristicView.h"
#include "home/AccessoryCell.h"
#include "home/HomeView.h"
#include "inspection/AccessoryView.h"
#include "inspection/BridgedAccessoryCell.h"
#include "inspection/ServiceCell.h"
#include "inspection/ServiceView.h"
#include "platform/hk/Accessory.h"
#include "platform/hk/Characteristic.h"
#include "platform/hk/Service.h"
#include "platform/hk/Uuid.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace Domivo {

namespace {

struct Step {
    char kind;  // 'a', 's' or 'c'
    hk::Uuid identifier;
};

// One addressed screen on show: what it names, the screen and the stack it is in.
struct Shown {
    Step step;
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::NavigationController> stack;
};

// A screen whose object is not set gives no step, so an emptied detail pane adds nothing to the
// address; neither does a screen of another type, such as the home list.
std::optional<Step> stepOf(const std::shared_ptr<ui::ViewController>& screen) {
    if (auto accessory = std::dynamic_pointer_cast<AccessoryView>(screen); accessory && accessory->accessory())
        return Step{'a', accessory->accessory()->uniqueIdentifier()};
    if (auto service = std::dynamic_pointer_cast<ServiceView>(screen); service && service->service())
        return Step{'s', service->service()->uniqueIdentifier()};
    if (auto characteristic = std::dynamic_pointer_cast<CharacteristicView>(screen);
        characteristic && characteristic->characteristic())
        return Step{'c', characteristic->characteristic()->uniqueIdentifier()};
    return std::nullopt;
}

// The split screen's stacks in reading order (the list pane even while it is hidden).
std::vector<std::shared_ptr<ui::NavigationController>> stacksOf(const ui::Window& window) {
    std::vector<std::shared_ptr<ui::NavigationController>> stacks;
    auto root = window.rootViewController();
    if (auto split = std::dynamic_pointer_cast<ui::SplitViewController>(root)) {
        if (auto primary = std::dynamic_pointer_cast<ui::NavigationController>(split->primaryViewController()))
            stacks.push_back(primary);
        // While the split screen is collapsed, the secondary pane is left out, so a screen it
        // still holds does not count as shown.
        if (!split->isCollapsed())
            if (auto secondary = std::dynamic_pointer_cast<ui::NavigationController>(split->secondaryViewController()))
                stacks.push_back(secondary);
    } else if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
        stacks.push_back(stack);
    }
    return stacks;
}

std::vector<Shown> shownChain(const ui::Window& window) {
    std::vector<Shown> chain;
    for (const auto& stack : stacksOf(window)) {
        for (const auto& screen : stack->viewControllers()) {
            if (auto step = stepOf(screen)) chain.push_back({*step, screen, stack});
        }
    }
    return chain;
}

// Reads pairs up to the first that does not fit and keeps what came before: with valid identifiers
// X and Y, "/a/X/s/Y/z/Q" gives the steps for X and Y. Text that is wrong from the start gives an
// empty list, not an error.
std::vector<Step> parse(std::string_view address) {
    std::vector<Step> steps;
    auto next = [&]() -> std::string_view {
        // Without a leading slash nothing is consumed and the part is empty. The empty kind then
        // breaks the loop below, so such text cannot keep it running.
        if (address.empty() || address.front() != '/') return {};
        address.remove_prefix(1);
        auto end = address.find('/');
        auto part = address.substr(0, end);
        address.remove_prefix(end == std::string_view::npos ? address.size() : end);
        return part;
    };
    while (!address.empty()) {
        auto kind = next();
        auto identifier = next();
        if (kind.size() != 1 || (kind[0] != 'a' && kind[0] != 's' && kind[0] != 'c')) break;
        auto uuid = hk::Uuid::parse(identifier);
        if (!uuid) break;
        // Only what the screens can chain: accessories, then a service, then a characteristic.
        char previous = steps.empty() ? 0 : steps.back().kind;
        // So a, a, s, c passes, while a, c fails for want of a service between them, and nothing
        // can follow a characteristic.
        bool fits = (kind[0] == 'a' && (previous == 0 || previous == 'a')) || (kind[0] == 's' && previous == 'a') ||
                    (kind[0] == 'c' && previous == 's');
        if (!fits) break;
        steps.push_back({kind[0], *uuid});
    }
    return steps;
}

bool holds(const ui::TableViewCell& cell, const Step& step) {
    // Accessories have two row types, so a miss on the first cast goes on to the second. A row
    // whose object is not set matches nothing.
    if (step.kind == 'a') {
        if (auto* row = dynamic_cast<const AccessoryCell*>(&cell))
            return row->accessory() && row->accessory()->uniqueIdentifier() == step.identifier;
        if (auto* row = dynamic_cast<const BridgedAccessoryCell*>(&cell))
            return row->accessory() && row->accessory()->uniqueIdentifier() == step.identifier;
    } else if (step.kind == 's') {
        if (auto* row = dynamic_cast<const ServiceCell*>(&cell))
            return row->service() && row->service()->uniqueIdentifier() == step.identifier;
    } else if (auto* row = dynamic_cast<const CharacteristicCell*>(&cell)) {
        return row->characteristic() && row->characteristic()->uniqueIdentifier() == step.identifier;
    }
    return false;
}

// Scrolls `table` page by page until the row of `step` is on screen, as a person looking for
// it would; leaves the viewport as it was when there is none.
std::optional<ui::IndexPath> scrollToRow(ui::TableView& table, const Step& step) {
    auto look = [&]() -> std::optional<ui::IndexPath> {
        // The layout has to catch up with a moved viewport before the visible cells are searched.
        table.layoutIfNeeded();
        for (const auto& cell : table.visibleCells())
            if (cell && holds(*cell, step)) return table.indexPathForCell(*cell);
        return std::nullopt;
    };
    // Looking before moving keeps the viewport still when the row is already in view.
    if (auto found = look()) return found;
    int first = table.viewportFirstRow();
    int count = table.viewportRowCount() > 0 ? table.viewportRowCount() : ui::TableView::defaultViewportRows;
    int rows = 0;
    for (int section = 0; section < table.numberOfSections(); ++section) rows += table.numberOfRowsInSection(section);
    // Moves by whole viewports: with 25 rows and a count of 10 it looks from rows 0, 10 and 20. A
    // count of zero would leave start where it is, hence the fallback to the default above.
    for (int start = 0; start < rows; start += count) {
        table.setViewport(start, count);
        if (auto found = look()) return found;
    }
    table.setViewport(first, count);
    table.layoutIfNeeded();
    return std::nullopt;
}

std::shared_ptr<HomeView> homeViewOf(const ui::Window& window) {
    for (const auto& stack : stacksOf(window))
        for (const auto& screen : stack->viewControllers())
            if (auto home = std::dynamic_pointer_cast<HomeView>(screen)) return home;
    return nullptr;
}

// Takes the last addressed screen off: pops its stack below it, or (the accessory screen at
// the root of the detail pane) empties it.
void leave(const Shown& shown, HomeView* home) {
    const auto& screens = shown.stack->viewControllers();
    // The root of a stack has nothing below it to pop to. Clearing its accessory is enough for
    // stepOf to pass over it, and the home list's selection is cleared too, so that the list does
    // not point at an accessory no longer shown.
    if (!screens.empty() && screens.front() == shown.screen) {
        if (auto accessory = std::dynamic_pointer_cast<AccessoryView>(shown.screen)) accessory->setAccessory(nullptr);
        if (home) {
            if (auto selected = home->tableView()->indexPathForSelectedRow())
                home->tableView()->deselectRowAtIndexPath(*selected, false);
        }
        return;
    }
    for (std::size_t i = 1; i < screens.size(); ++i) {
        if (screens[i] == shown.screen) {
            // The pop takes off this screen and whatever lies above it, so the walk over the stack
            // ends here.
            shown.stack->popToViewController(screens[i - 1], false);
            return;
        }
    }
}

}  // namespace

std::string SceneAddress::of(const ui::Window& window) {
    std::string address;
    for (const auto& shown : shownChain(window)) {
        address += '/';
        address += shown.step.kind;
        address += '/';
        address += shown.step.identifier.toString();
    }
    return address;
}

// The window must be owned by a shared_ptr, or shared_from_this throws. The 50 bounds how many
// turns of the loop openFrom may wait for tables to load. An empty address has no steps, so
// openFrom takes the addressed screens off and opens nothing.
void SceneAddress::open(ui::Window& window, std::string_view address) {
    openFrom(std::static_pointer_cast<ui::Window>(window.shared_from_this()), std::string(address), 50);
}

void SceneAddress::openFrom(const std::shared_ptr<ui::Window>& window, const std::string& address, int turnsLeft) {
    auto target = parse(address);
    auto home = homeViewOf(*window);
    auto chain = shownChain(*window);
    // The screens shared with the target stay untouched. With /a/1/s/2 on show and /a/1/s/3/c/4 as
    // the target, common is 1: service 2 is taken off, then the rows of 3 and 4 are selected in
    // turn.
    std::size_t common = 0;
    while (common < chain.size() && common < target.size() && chain[common].step.kind == target[common].kind &&
           chain[common].step.identifier == target[common].identifier)
        ++common;
    // Works from the last screen backwards, so that a screen goes before the one it was opened
    // from. Shortening chain as well leaves it with exactly the common steps, which the loop below
    // relies on.
    while (chain.size() > common) {
        leave(chain.back(), home.get());
        chain.pop_back();
    }
    for (std::size_t i = common; i < target.size(); ++i) {
        // The screen whose rows lead on: the home list first, then the last one opened.
        std::shared_ptr<ui::TableViewController> from;
        // From the second step on, chain holds i screens, at least one, so back() is the screen
        // opened for the step before.
        if (i == 0)
            from = home;
        else
            from = std::dynamic_pointer_cast<ui::TableViewController>(chain.back().screen);
        if (!from || !from->tableView()) return;
        auto table = from->tableView();
        // A retry starts again from the address; the screens opened so far are then in the common
        // part, so it picks up at this step. The weak pointer lets the window go while the retry
        // waits, and turnsLeft ends the waiting if the table never loads.
        if (!table->hasLoaded()) {
            // A screen just pushed shows its rows once it is on screen, a turn of the loop
            // later: go on from there then.
            if (turnsLeft > 0)
                runloop::RunLoop::main().post([weak = std::weak_ptr<ui::Window>(window), address, turnsLeft] {
                    if (auto shown = weak.lock()) openFrom(shown, address, turnsLeft - 1);
                });
            return;
        }
        auto row = scrollToRow(*table, target[i]);
        // A missing row or a refused selection ends the walk and leaves the window at the last
        // screen reached.
        if (!row || !table->userSelectRow(*row)) return;
        chain = shownChain(*window);
        // The selection must have brought the chain to exactly one screen per step so far; with
        // another length, chain.back() would not be the screen to go on from.
        if (chain.size() != i + 1) return;
    }
}

void SceneAddress::openWhenReady(const std::shared_ptr<ui::Window>& window, std::string address) {
    // An empty address changes nothing here, whereas open would take the addressed screens off for
    // it.
    if (address.empty()) return;
    // A scene just made shows its screens on a later turn of the loop, and its home list gets
    // the home after that: look again every few milliseconds until the list shows the home.
    static constexpr auto every = std::chrono::milliseconds(20);
    // 250 waits of 20 milliseconds: the attempts stop after roughly five seconds.
    constexpr int tries = 250;
    // The function refers to itself weakly, since a strong pointer in its own capture would be a
    // cycle that never frees it. The posted task and then each timer hold the strong pointer that
    // keeps it alive until its next run.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [weak = std::weak_ptr<ui::Window>(window), address = std::move(address),
                self = std::weak_ptr<std::function<void(int)>>(attempt)](int left) {
        auto shown = weak.lock();
        if (!shown) return;
        auto home = homeViewOf(*shown);
        if (home && home->home() && home->tableView()->hasLoaded()) return open(*shown, address);
        auto again = self.lock();
        if (left == 0 || !again) return;
        runloop::RunLoop::main().after(every, [again, left] { (*again)(left - 1); });
    };
    runloop::RunLoop::main().post([attempt] { (*attempt)(tries); });
}

}  // namespace Domivo
