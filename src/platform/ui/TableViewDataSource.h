#pragma once

#include "platform/ui/TableTypes.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class TableView;
class TableViewCell;

// What a table asks of its content. TableViewController answers all of it.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView& tableView) = 0;
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
    // Whether the row offers swipe-to-delete.
    virtual bool canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) = 0;
    // The user deleted (EditingStyle::remove) a row.
    virtual void commitEditingStyle(TableView& tableView, EditingStyle style, IndexPath indexPath) = 0;
};

}  // namespace ui
