#pragma once

#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TableView;
class TableViewCell;

// A screen whose content is a table; it is the table's data source and delegate.
//
// The base data-source answers show the storyboard's static sections when the scene has
// them (a name editor's field), else one empty section. The first appearance loads the
// table (after viewWillAppear); with clearsSelectionOnViewWillAppear (default true) every
// appearance clears the selection.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // A fixed section of a static table: a header and its cells (made by the storyboard).
    struct StaticSection {
        std::optional<std::string> header;
        std::vector<std::shared_ptr<TableViewCell>> cells;
    };

    TableViewController();
    ~TableViewController() override;

    std::string_view kind() const override { return "tableViewController"; }

    // The table (made with the screen). Reading it does not load the screen's view.
    std::shared_ptr<TableView> tableView();
    std::shared_ptr<const TableView> tableView() const;

    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    // Loads the table on first display and clears the selection when asked; overrides
    // call it first.
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(TableView& tableView) override;
    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, IndexPath indexPath) override;
    // The table's allowsSwipeToDelete.
    bool canEditRowAtIndexPath(TableView& tableView, IndexPath indexPath) override;
    void commitEditingStyle(TableView& tableView, EditingStyle style, IndexPath indexPath) override;

    const std::vector<StaticSection>& staticSections() const { return static_; }
    void setStaticSections(std::vector<StaticSection> sections) { static_ = std::move(sections); }

private:
    std::shared_ptr<TableView> table_;
    bool bound_ = false;
    bool clearsSelection_ = true;
    std::vector<StaticSection> static_;
};

}  // namespace ui
