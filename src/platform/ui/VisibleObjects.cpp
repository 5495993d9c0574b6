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

bool VisibleObjects::walkView(const std::shared_ptr<View>& view, const Visitor& visit) {
    if (!view || view->isHidden()) return true;
    if (!visit(view)) return false;
    if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
        if (!walkView(cell->textLabel(), visit)) return false;
        if (!walkView(cell->detailTextLabel(), visit)) return false;
    }
    for (const auto& sub : view->subviews()) {
        if (!walkView(sub, visit)) return false;
    }
    return true;
}

void VisibleObjects::forEach(const Window& window, const Visitor& visit) {
    auto walkItems = [&](const std::vector<std::shared_ptr<BarButtonItem>>& items) {
        for (const auto& item : items) {
            if (!visit(item)) return false;
            if (item->customView() && !walkView(item->customView(), visit)) return false;
        }
        return true;
    };
    for (const auto& vc : window.visibleViewControllers()) {
        if (!visit(vc)) return;
        if (auto stack = std::dynamic_pointer_cast<NavigationController>(vc)) {
            if (auto top = stack->topViewController()) {
                auto& item = top->navigationItem();
                if (!walkItems(item.leftBarButtonItems())) return;
                if (!walkItems(item.rightBarButtonItems())) return;
                if (item.searchField() && !walkView(item.searchField(), visit)) return;
                if (!stack->isToolbarHidden() && !walkItems(top->toolbarItems())) return;
            }
        }
        if (auto screen = std::dynamic_pointer_cast<TableViewController>(vc)) {
            auto table = screen->tableView();
            if (!table->isHidden()) {
                if (!visit(table)) return;
                for (const auto& cell : table->visibleCells()) {
                    if (!walkView(cell, visit)) return;
                }
            }
        }
        if (auto alert = std::dynamic_pointer_cast<AlertController>(vc)) {
            for (const auto& field : alert->textFields()) {
                if (!walkView(field, visit)) return;
            }
            for (const auto& action : alert->actions()) {
                if (!visit(action)) return;
            }
        }
    }
}

}  // namespace ui
