#pragma once

#include "platform/ui/TableTypes.h"
#include "platform/ui/View.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ui {

class TableViewCell;
class TableViewDataSource;
class TableViewDelegate;
class ViewController;

// A table of sections and rows, drawn from its data source.
//
// Loading: the table asks its data source for nothing until it is first displayed (its
// screen's first appearance, or loadIfNeeded()); after that it asks again only when told
// to (reloadData, reloadSections, reloadRowsAtIndexPaths) or when rows scroll into view.
// Every reload request, loaded or not, goes into the reload log.
//
// As on a native table, reloadData reads the counts at once but asks for the visible
// cells in the next layout pass (a later turn of the main loop, or layoutIfNeeded());
// until then cellForRowAtIndexPath answers none. reloadSections and reloadRowsAtIndexPaths
// ask for their cells inside the call.
//
// Visible window: the display (or a test) sets a viewport of consecutive rows, counted
// across sections in order (the first `defaultViewportRows` rows until set). Only rows in
// the viewport have cells; rows scrolling out give their cells back to the reuse queue of
// their identifier, rows scrolling in are asked of the data source. cellForRowAtIndexPath
// answers only for visible rows.
class TableView : public View {
public:
    static constexpr int defaultViewportRows = 30;
    // Kept in the reload log; older records are dropped.
    static constexpr std::size_t reloadLogCapacity = 256;

    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;

    TableView();
    ~TableView() override;

    std::string_view kind() const override { return "tableView"; }

    TableViewStyle style() const { return style_; }
    void setStyle(TableViewStyle style);

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // ---- Cells ----
    // Registers how to make a cell for a reuse identifier (the storyboard registers its prototypes).
    void registerCell(std::string reuseIdentifier, CellFactory make);
    bool hasCellFactory(const std::string& reuseIdentifier) const;
    // A cell from the identifier's reuse queue, or a new one from its prototype. For an
    // identifier nobody registered: a warning, and a plain basic cell with that identifier.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                    IndexPath indexPath);
    // Cells waiting in the queue of an identifier.
    std::size_t reusableCellCount(const std::string& reuseIdentifier) const;

    // ---- Content (as last read from the data source) ----
    bool hasLoaded() const { return loaded_; }
    // Loads the table unless it was loaded already.
    void loadIfNeeded();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    int totalNumberOfRows() const;
    std::optional<std::string> headerTitleForSection(int section) const;
    // Without searching: the flat index of a section's first row, and how many sections
    // before it have a header with text. Section numberOfSections() stands for the end
    // (all rows, all headers); sections outside 0...numberOfSections() are clamped.
    int firstFlatRowOfSection(int section) const;
    int headersBeforeSection(int section) const;

    // ---- Reloading ----
    void reloadData();
    // Runs a pending layout pass now (the cells reloadData asked for).
    void layoutIfNeeded();
    bool needsLayout() const { return layoutPending_; }
    // Runs the pending layout pass of every table (the display does before each frame).
    static void layoutAllPendingTables();
    // Sections out of range are ignored with a warning (and not recorded).
    void reloadSections(const std::set<int>& sections, RowAnimation animation);
    // Rows out of range are ignored with a warning (and not recorded); rows not visible
    // have no cell to refresh.
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation animation);

    const std::deque<ReloadRecord>& reloadLog() const { return reloadLog_; }
    std::vector<ReloadRecord> reloadsSince(std::uint64_t sequence) const;
    void clearReloadLog() { reloadLog_.clear(); }

    // ---- Visible window ----
    // The visible cell of a row, or nullptr when the row is not visible (or does not exist).
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath indexPath) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;

    // The viewport: `rowCount` rows from the `firstRow`-th row of the table (rows counted
    // across sections). Values below 0 count as 0, and the first row is lowered so that
    // firstRow + rowCount fits an int; rows past the table's end are simply not there.
    void setViewport(int firstRow, int rowCount);
    void setViewport(IndexPath first, int rowCount);
    int viewportFirstRow() const { return viewportFirst_; }
    int viewportRowCount() const { return viewportCount_; }
    // The visible rows of one section: first row and count (count 0 when none).
    std::pair<int, int> visibleRowRange(int section) const;
    // The flat position of a row (rows counted across sections), or -1 when out of range.
    int flatRowIndex(IndexPath indexPath) const;
    // Moves the viewport the least so that the row is visible.
    void scrollToRowAtIndexPath(IndexPath indexPath);

    // ---- Selection ----
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated);
    void deselectRowAtIndexPath(IndexPath indexPath, bool animated);

    // ---- Editing ----
    // Whether rows offer swipe-to-delete unless the data source says otherwise
    // (TableViewController's canEditRowAtIndexPath answers this). Default false.
    bool allowsSwipeToDelete() const { return swipeToDelete_; }
    void setAllowsSwipeToDelete(bool allows);
    bool canEditRowAtIndexPath(IndexPath indexPath);

    // ---- User input (the display and ui::testing come through UserInput) ----
    // Selects a visible row, performs its cell's segue, then tells the delegate. Returns
    // false for a row that is not visible.
    bool userSelectRow(IndexPath indexPath);
    // Commits a delete of a visible, editable row to the data source.
    bool userDeleteRow(IndexPath indexPath);

    // The screen whose content this table is (for segues started by its cells).
    void setOwner(std::weak_ptr<ViewController> owner) { owner_ = std::move(owner); }
    std::shared_ptr<ViewController> owner() const { return owner_.lock(); }

private:
    struct Section {
        int rows = 0;
        std::optional<std::string> header;
    };

    void readCounts();
    void recordReload(ReloadRecord record);
    // Brings the visible cells in line with the viewport; rows in `refresh` get new cells
    // even when they stay visible.
    void updateVisibleCells(const std::set<IndexPath>& refresh);
    std::set<IndexPath> windowRows() const;
    std::shared_ptr<TableViewCell> askCell(IndexPath indexPath);
    void enqueue(std::shared_ptr<TableViewCell> cell);
    bool rowExists(IndexPath indexPath) const;
    void runUpdate(const std::function<void()>& update);
    void scheduleLayout();

    TableViewStyle style_ = TableViewStyle::grouped;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    std::weak_ptr<ViewController> owner_;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> queues_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::vector<Section> sections_;
    // Running totals over sections_, one more entry than sections: rows and headers before each.
    std::vector<int> rowsBefore_{0};
    std::vector<int> headersBefore_{0};
    bool loaded_ = false;
    int viewportFirst_ = 0;
    int viewportCount_ = defaultViewportRows;
    std::optional<IndexPath> selected_;
    bool swipeToDelete_ = false;
    std::deque<ReloadRecord> reloadLog_;
    // Re-entrancy guard: a reload asked while the table is asking its data source runs
    // after the current pass.
    bool updating_ = false;
    bool layoutPending_ = false;
    std::vector<std::function<void()>> deferred_;
};

}  // namespace ui
