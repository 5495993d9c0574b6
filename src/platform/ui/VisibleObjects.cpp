/*
 * Visits the objects of a window screen by screen: the screen, its stack's bar items, its table
 * with the cells, then an alert's fields and actions. Both public entry points share walk() and
 * differ only in Reach, which decides whether hidden views and tables, covered screens and
 * navigation items are included. When the visitor returns false, walkView() and the bar item
 * helper pass that false up until walk() returns, so nothing more is visited.
 */
#include "platform/ui/VisibleObjects.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace ui {

bool VisibleObjects::walkView(const std::shared_ptr<View>& view, Reach reach, const Visitor& visit) {
    // True means carry on with the siblings, so a skipped view does not end the walk. Its labels
    // and subviews are skipped with it.
    if (!view || (reach == Reach::visible && view->isHidden())) return true;
    if (!visit(view)) return false;
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
        if (!walkView(cell->textLabel(), reach, visit)) return false;
        if (!walkView(cell->detailTextLabel(), reach, visit)) return false;
    }
    // The list is iterated by reference, so a visitor must not add or remove subviews during the
    // walk.
    for (const auto& sub : view->subviews()) {
        if (!walkView(sub, reach, visit)) return false;
    }
    return true;
}

void VisibleObjects::forEach(const Window& window, const Visitor& visit) { walk(window, Reach::visible, visit); }

void VisibleObjects::forEachDrawn(const Window& window, const Visitor& visit) { walk(window, Reach::drawn, visit); }

void VisibleObjects::walk(const Window& window, Reach reach, const Visitor& visit) {
    const bool drawn = reach == Reach::drawn;
    auto walkItems = [&](const std::vector<std::shared_ptr<BarButtonItem>>& items) {
        for (const auto& item : items) {
            if (!visit(item)) return false;
            if (item->customView() && !walkView(item->customView(), reach, visit)) return false;
        }
        return true;
    };
    // The list is a fresh copy made before the first visit, so the screens walked stay the same
    // whatever the visitor does.
    for (const auto& vc : window.visibleViewControllers()) {
        if (!visit(vc)) return;
        if (auto stack = std::dynamic_pointer_cast<NavigationController>(vc)) {
            if (drawn) {
                // The screens below the top: the one under it names the back button.
                for (const auto& screen : stack->viewControllers()) {
                    // For a stack of A, B and C with C on top, this visits A and B, each followed
                    // by its navigation item; C's item comes below.
                    if (screen == stack->topViewController()) continue;
                    if (!visit(screen) || !visit(screen->navigationItemObject())) return;
                }
            }
            if (auto top = stack->topViewController()) {
                auto& item = top->navigationItem();
                // Only the drawn walk visits the item itself; the visible walk just reads its bar
                // items and search field.
                if (drawn && !visit(top->navigationItemObject())) return;
                if (!walkItems(item.leftBarButtonItems())) return;
                if (!walkItems(item.rightBarButtonItems())) return;
                if (item.searchField() && !walkView(item.searchField(), reach, visit)) return;
                if (!stack->isToolbarHidden() && !walkItems(top->toolbarItems())) return;
            }
        }
        if (auto screen = std::dynamic_pointer_cast<TableViewController>(vc)) {
            auto table = screen->tableView();
            // The table is visited directly, not through walkView(), so its hidden state needs its
            // own test. In the visible walk a hidden table takes its cells with it.
            if (drawn || !table->isHidden()) {
                if (!visit(table)) return;
                for (const auto& cell : table->visibleCells()) {
                    if (!walkView(cell, reach, visit)) return;
                }
            }
        }
        if (auto alert = std::dynamic_pointer_cast<AlertController>(vc)) {
            for (const auto& field : alert->textFields()) {
                if (!walkView(field, reach, visit)) return;
            }
            for (const auto& action : alert->actions()) {
                if (!visit(action)) return;
            }
        }
    }
}

}  // namespace ui
