#include "platform/ui/TableViewController.h"

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

TableViewController::TableViewController() : table_(std::make_shared<TableView>()) {}

TableViewController::~TableViewController() = default;

std::shared_ptr<TableView> TableViewController::tableView() {
    if (!bound_) {
        // Bound on first use: the screen must be owned by a shared_ptr by then (not in a constructor).
        auto weakSelf = weak_from_this();
        if (auto self = weakSelf.lock()) {
            auto screen = std::static_pointer_cast<TableViewController>(self);
            table_->setDataSource(std::weak_ptr<TableViewDataSource>(screen));
            table_->setDelegate(std::weak_ptr<TableViewDelegate>(screen));
            table_->setOwner(std::weak_ptr<ViewController>(screen));
            bound_ = true;
        }
    }
    return table_;
}

std::shared_ptr<const TableView> TableViewController::tableView() const {
    // The non-const tableView() only binds the table to this screen on first use (data
    // source, delegate, owner): state the const caller cannot see, so casting away const
    // here changes nothing it could observe.
    return const_cast<TableViewController*>(this)->tableView();
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    table->loadIfNeeded();
    if (clearsSelection_) {
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, animated);
    }
}

int TableViewController::numberOfSectionsInTableView(TableView&) {
    return static_.empty() ? 1 : static_cast<int>(static_.size());
}

int TableViewController::numberOfRowsInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(static_.size())) return 0;
    return static_cast<int>(static_[static_cast<std::size_t>(section)].cells.size());
}

std::optional<std::string> TableViewController::titleForHeaderInSection(TableView&, int section) {
    if (section < 0 || section >= static_cast<int>(static_.size())) return std::nullopt;
    return static_[static_cast<std::size_t>(section)].header;
}

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.section >= 0 && indexPath.section < static_cast<int>(static_.size())) {
        const auto& cells = static_[static_cast<std::size_t>(indexPath.section)].cells;
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(cells.size())) {
            return cells[static_cast<std::size_t>(indexPath.row)];
        }
    }
    return std::make_shared<TableViewCell>(CellStyle::basic, std::string());
}

bool TableViewController::canEditRowAtIndexPath(TableView& tableView, IndexPath) {
    return tableView.allowsSwipeToDelete();
}

void TableViewController::commitEditingStyle(TableView&, EditingStyle, IndexPath) {}

}  // namespace ui
