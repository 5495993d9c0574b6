/*
 * Keeps a window of cells over the rows a data source reports. readCounts copies the section sizes
 * and headers, windowRows turns the viewport into index paths, and updateVisibleCells moves cells
 * between the visible map and the reuse queues. Passes that change counts or visible cells go
 * through runUpdate, which postpones nested requests so that they cannot alter the maps halfway.
 * reloadData leaves its new cells to a later layout pass, which tables share through one
 * process-wide list and task. Before the first load, reloads are only logged and viewport changes
 * only stored.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/CoalescedTask.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace ui {

namespace {
// Raised before each use, so the first record gets 1 and reloadsSince(0) returns everything a log
// still holds.
std::uint64_t nextReloadSequence = 0;

// The entries are weak, so waiting for layout keeps no table alive.
std::vector<std::weak_ptr<TableView>>& tablesNeedingLayout() {
    static std::vector<std::weak_ptr<TableView>> tables;
    return tables;
}

// One task serves all tables: its first function lays out the waiting ones, its second forgets
// them without layout.
CoalescedTask& layoutTask() {
    static CoalescedTask task([] { TableView::layoutAllPendingTables(); }, [] { tablesNeedingLayout().clear(); });
    return task;
}

std::string describe(IndexPath p) {
    std::ostringstream out;
    out << p;
    return out.str();
}
}  // namespace

TableView::TableView() = default;
TableView::~TableView() = default;

void TableView::setStyle(TableViewStyle style) {
    style_ = style;
    setValueNeedsDisplay();
}

// ---- Cells ----

void TableView::registerCell(std::string reuseIdentifier, CellFactory make) {
    // Registering an identifier again replaces its factory, but cells already queued under it are
    // still handed out first.
    factories_[std::move(reuseIdentifier)] = std::move(make);
}

bool TableView::hasCellFactory(const std::string& reuseIdentifier) const {
    return factories_.count(reuseIdentifier) != 0;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                           [[maybe_unused]] IndexPath indexPath) {
    auto queue = queues_.find(reuseIdentifier);
    if (queue != queues_.end() && !queue->second.empty()) {
        // The cell returned last is reused first. It leaves the queue here, so no other row can be
        // given it meanwhile.
        auto cell = std::move(queue->second.back());
        queue->second.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(reuseIdentifier);
    if (factory != factories_.end() && factory->second) {
        // An empty factory, or one that returns null, ends in the same warning and plain cell as
        // an unknown identifier.
        if (auto cell = factory->second()) return cell;
    }
    warn("dequeueReusableCellWithIdentifier: no cell prototype is registered as \"" + reuseIdentifier +
         "\"; a plain cell is used");
    return std::make_shared<TableViewCell>(CellStyle::basic, reuseIdentifier);
}

std::size_t TableView::reusableCellCount(const std::string& reuseIdentifier) const {
    auto queue = queues_.find(reuseIdentifier);
    return queue == queues_.end() ? 0 : queue->second.size();
}

// Takes back a cell that left the window. The duplicate check matters because a cell queued twice
// could later be dequeued for two rows at once.
void TableView::enqueue(std::shared_ptr<TableViewCell> cell) {
    if (!cell) return;
    cell->setSelected(false);
    if (cell->reuseIdentifier().empty()) return;  // static cells belong to their screen
    auto& queue = queues_[cell->reuseIdentifier()];
    if (std::find(queue.begin(), queue.end(), cell) == queue.end()) queue.push_back(std::move(cell));
}

// ---- Content ----

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return sections_[static_cast<std::size_t>(section)].rows;
}

// The totals start as {0} and readCounts restores that first entry, so back() is valid even for an
// empty table.
int TableView::totalNumberOfRows() const { return rowsBefore_.back(); }

// With sections of 3 and 2 rows, rowsBefore_ is {0, 3, 5}: section 1 starts at flat row 3, and
// section 2, standing for the end, gives 5.
int TableView::firstFlatRowOfSection(int section) const {
    return rowsBefore_[static_cast<std::size_t>(std::clamp(section, 0, numberOfSections()))];
}

int TableView::headersBeforeSection(int section) const {
    return headersBefore_[static_cast<std::size_t>(std::clamp(section, 0, numberOfSections()))];
}

std::optional<std::string> TableView::headerTitleForSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return std::nullopt;
    return sections_[static_cast<std::size_t>(section)].header;
}

bool TableView::rowExists(IndexPath p) const {
    return p.section >= 0 && p.section < numberOfSections() && p.row >= 0 && p.row < numberOfRowsInSection(p.section);
}

// Rebuilds the sections and both running totals together, since lookups index the totals by
// section number. Without a data source the table becomes empty, and negative counts are taken as
// 0.
void TableView::readCounts() {
    sections_.clear();
    rowsBefore_.assign(1, 0);
    headersBefore_.assign(1, 0);
    auto source = dataSource();
    if (!source) return;
    int count = std::max(0, source->numberOfSectionsInTableView(*this));
    sections_.resize(static_cast<std::size_t>(count));
    rowsBefore_.reserve(sections_.size() + 1);
    headersBefore_.reserve(sections_.size() + 1);
    for (int s = 0; s < count; ++s) {
        auto& section = sections_[static_cast<std::size_t>(s)];
        section.rows = std::max(0, source->numberOfRowsInSection(*this, s));
        section.header = source->titleForHeaderInSection(*this, s);
        rowsBefore_.push_back(rowsBefore_.back() + section.rows);
        // An empty title adds no header to the total, although headerTitleForSection still returns
        // it.
        headersBefore_.push_back(headersBefore_.back() + (section.header && !section.header->empty() ? 1 : 0));
    }
}

void TableView::loadIfNeeded() {
    if (loaded_) return;
    // Set before the update because windowRows yields nothing while this is false, and so that a
    // nested loadIfNeeded returns at once.
    loaded_ = true;
    runUpdate([this] {
        readCounts();
        updateVisibleCells({});
    });
    setNeedsDisplay();
}

// The outermost call drains the queue in the order of the requests, including those added while it
// drains. A nested caller therefore gets control back before its update has run.
void TableView::runUpdate(const std::function<void()>& update) {
    if (updating_) {
        deferred_.push_back(update);
        return;
    }
    updating_ = true;
    update();
    while (!deferred_.empty()) {
        // Taken out of the queue before it runs, since the update may append to deferred_ and move
        // its elements.
        auto next = std::move(deferred_.front());
        deferred_.erase(deferred_.begin());
        next();
    }
    updating_ = false;
}

// ---- Reloading ----

void TableView::recordReload(ReloadRecord record) {
    // Replaces the 0 that callers put in this field.
    record.sequence = ++nextReloadSequence;
    reloadLog_.push_back(std::move(record));
    while (reloadLog_.size() > reloadLogCapacity) reloadLog_.pop_front();
    setNeedsDisplay();
}

// Returns the newer records, oldest first. A reader that falls behind by more than the log's
// capacity gets only the records still kept.
std::vector<ReloadRecord> TableView::reloadsSince(std::uint64_t sequence) const {
    std::vector<ReloadRecord> out;
    for (const auto& r : reloadLog_) {
        if (r.sequence > sequence) out.push_back(r);
    }
    return out;
}

void TableView::reloadData() {
    recordReload(ReloadRecord{0, ReloadKind::data, {}, {}, RowAnimation::none});
    if (!loaded_) return;
    runUpdate([this] {
        selected_.reset();
        readCounts();
        // Every visible cell goes back to its queue; the layout pass asks for the rows again.
        for (auto& [p, cell] : visible_) enqueue(std::move(cell));
        // The cells were moved out above, leaving null pointers in the map, so the entries must go
        // before anything reads them.
        visible_.clear();
        scheduleLayout();
    });
}

// The flag stops repeated requests until updateVisibleCells clears it. Another update may clear it
// while the table is still listed; layoutIfNeeded then finds nothing to do. The table must be
// owned by a shared_ptr for shared_from_this to work.
void TableView::scheduleLayout() {
    if (layoutPending_) return;
    layoutPending_ = true;
    tablesNeedingLayout().push_back(std::static_pointer_cast<TableView>(shared_from_this()));
    layoutTask().request();
    setNeedsDisplay();
}

void TableView::layoutIfNeeded() {
    if (!layoutPending_) return;
    runUpdate([this] { updateVisibleCells({}); });
}

void TableView::layoutAllPendingTables() {
    // The list is taken over before the loop, so a table that asks for layout during the pass
    // joins a fresh list instead of changing the one being walked.
    auto tables = std::move(tablesNeedingLayout());
    tablesNeedingLayout().clear();
    for (const auto& w : tables) {
        if (auto table = w.lock()) table->layoutIfNeeded();
    }
}

void TableView::reloadSections(const std::set<int>& sections, RowAnimation animation) {
    std::vector<int> valid;
    for (int s : sections) {
        // Before the first load there are no counts to check against, so every number is accepted
        // and logged.
        if (loaded_ && (s < 0 || s >= numberOfSections())) {
            warn("reloadSections: section " + std::to_string(s) + " does not exist (the table has " +
                 std::to_string(numberOfSections()) + "); it is not reloaded");
            continue;
        }
        valid.push_back(s);
    }
    if (valid.empty()) return;
    recordReload(ReloadRecord{0, ReloadKind::sections, valid, {}, animation});
    if (!loaded_) return;
    runUpdate([this, valid] {
        if (selected_ && std::find(valid.begin(), valid.end(), selected_->section) != valid.end()) selected_.reset();
        // This reads the counts of the whole table, not just of the named sections, so a selection
        // elsewhere may now point past its section's end and is checked again below.
        readCounts();
        std::set<IndexPath> refresh;
        for (const auto& [p, cell] : visible_) {
            if (std::find(valid.begin(), valid.end(), p.section) != valid.end()) refresh.insert(p);
        }
        if (selected_ && !rowExists(*selected_)) selected_.reset();
        updateVisibleCells(refresh);
    });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation animation) {
    std::vector<IndexPath> valid;
    for (const auto& p : rows) {
        if (loaded_ && !rowExists(p)) {
            warn("reloadRowsAtIndexPaths: row " + describe(p) + " does not exist; it is not reloaded");
            continue;
        }
        valid.push_back(p);
    }
    if (valid.empty()) return;
    recordReload(ReloadRecord{0, ReloadKind::rows, {}, valid, animation});
    if (!loaded_) return;
    // The counts are not read again here. A data source whose number of rows has changed needs
    // reloadSections or reloadData.
    runUpdate([this, valid] {
        std::set<IndexPath> refresh(valid.begin(), valid.end());
        if (selected_ && refresh.count(*selected_)) selected_.reset();
        updateVisibleCells(refresh);
    });
}

// ---- Visible window ----

std::set<IndexPath> TableView::windowRows() const {
    std::set<IndexPath> rows;
    if (!loaded_) return rows;
    int first = std::max(0, viewportFirst_);
    int last = first + std::max(0, viewportCount_);  // exclusive
    int flat = 0;
    for (int s = 0; s < numberOfSections() && flat < last; ++s) {
        int n = numberOfRowsInSection(s);
        // For sections of 3 and 4 rows and a viewport of 2 rows from flat row 2, section 0 gives
        // from 2 and to 3, so its row 2. With flat at 3, section 1 gives from 0 and to 1, so its
        // row 0. A section wholly above the window has from at or past to and adds nothing.
        int from = std::max(first - flat, 0);
        int to = std::min(last - flat, n);
        for (int r = from; r < to; ++r) rows.insert(IndexPath{s, r});
        flat += n;
    }
    return rows;
}

void TableView::updateVisibleCells(const std::set<IndexPath>& refresh) {
    layoutPending_ = false;  // every visible row gets its cell here
    const auto want = windowRows();
    // Rows leaving the window (or to be refreshed) give their cells back first, so the rows
    // coming in can reuse them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        // A refreshed row is removed although it is still wanted, which makes the loop below ask
        // for it again.
        if (!want.count(it->first) || refresh.count(it->first)) {
            enqueue(std::move(it->second));
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& p : want) {
        if (visible_.count(p)) continue;
        // The row enters the map only after askCell returns, so a data source that looks it up
        // during the call finds no cell.
        visible_[p] = askCell(p);
    }
    // Reused cells had their selection cleared on the way into the queue, so it is set again from
    // selected_, which stays the one source of truth.
    for (auto& [p, cell] : visible_) cell->setSelected(selected_ == p);
    setNeedsDisplay();
}

// Does not return null, which lets updateVisibleCells use the cells unchecked. The fallback cell
// has no identifier, so it is dropped, not queued, when its row leaves.
std::shared_ptr<TableViewCell> TableView::askCell(IndexPath p) {
    std::shared_ptr<TableViewCell> cell;
    if (auto source = dataSource()) cell = source->cellForRowAtIndexPath(*this, p);
    if (!cell) {
        warn("cellForRowAtIndexPath: the data source gave no cell for row " + describe(p) + "; a plain cell is shown");
        cell = std::make_shared<TableViewCell>(CellStyle::basic, std::string());
    }
    // A cell handed back without dequeuing must not stay in its queue as well.
    if (auto queue = queues_.find(cell->reuseIdentifier()); queue != queues_.end()) std::erase(queue->second, cell);
    return cell;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath p) const {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> rows;
    for (const auto& [p, cell] : visible_) rows.push_back(p);
    return rows;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [p, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    for (const auto& [p, c] : visible_) {
        if (c.get() == &cell) return p;
    }
    return std::nullopt;
}

void TableView::setViewport(int firstRow, int rowCount) {
    // The window's end (firstRow + rowCount) must fit an int, so that every sum over it
    // (here, in scrolling and in the display's encoder) is defined.
    rowCount = std::max(0, rowCount);
    firstRow = std::clamp(firstRow, 0, std::numeric_limits<int>::max() - rowCount);
    if (firstRow == viewportFirst_ && rowCount == viewportCount_) return;
    viewportFirst_ = firstRow;
    viewportCount_ = rowCount;
    // Both fields are stored first because windowRows reads them when the update runs; a postponed
    // update thus uses the latest viewport.
    if (loaded_) runUpdate([this] { updateVisibleCells({}); });
    setNeedsDisplay();
}

void TableView::setViewport(IndexPath first, int rowCount) {
    int flat = flatRowIndex(first);
    // A row that does not exist starts the window at the top. Before the first load that is so for
    // every row, as no sections are known yet.
    setViewport(flat < 0 ? 0 : flat, rowCount);
}

std::pair<int, int> TableView::visibleRowRange(int section) const {
    int first = -1;
    int count = 0;
    for (const auto& [p, cell] : visible_) {
        if (p.section != section) continue;
        if (first < 0) first = p.row;
        ++count;
    }
    return {first < 0 ? 0 : first, count};
}

int TableView::flatRowIndex(IndexPath p) const {
    if (!rowExists(p)) return -1;
    return firstFlatRowOfSection(p.section) + p.row;
}

void TableView::scrollToRowAtIndexPath(IndexPath p) {
    int flat = flatRowIndex(p);
    if (flat < 0) return;
    int first = viewportFirst_;
    // A row above the window becomes its first, a row below becomes its last. With first 10 and 5
    // rows shown, flat row 16 gives 16 - 5 + 1 = 12, a window of 12 to 16.
    if (flat < first) first = flat;
    else if (flat >= first + viewportCount_) first = flat - viewportCount_ + 1;
    setViewport(first, viewportCount_);
}

// ---- Selection ----

void TableView::selectRowAtIndexPath(std::optional<IndexPath> p, bool animated) {
    // An empty path clears the selection. Before the first load a row is accepted unchecked, and
    // its cell is marked once the load creates it.
    if (p && loaded_ && !rowExists(*p)) {
        warn("selectRowAtIndexPath: row " + describe(*p) + " does not exist");
        return;
    }
    if (selected_) {
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, animated);
    }
    selected_ = p;
    if (selected_) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(true, animated);
    }
    setValueNeedsDisplay();
}

void TableView::deselectRowAtIndexPath(IndexPath p, bool animated) {
    // A path other than the selected one is ignored, so a late call cannot clear a newer
    // selection.
    if (selected_ != p) return;
    if (auto cell = cellForRowAtIndexPath(p)) cell->setSelected(false, animated);
    selected_.reset();
    setValueNeedsDisplay();
}

// ---- Editing ----

void TableView::setAllowsSwipeToDelete(bool allows) {
    swipeToDelete_ = allows;
    setValueNeedsDisplay();
}

bool TableView::canEditRowAtIndexPath(IndexPath p) {
    if (!rowExists(p)) return false;
    auto source = dataSource();
    return source ? source->canEditRowAtIndexPath(*this, p) : false;
}

// ---- User input ----

bool TableView::userSelectRow(IndexPath p) {
    auto cell = cellForRowAtIndexPath(p);
    if (!cell) return false;
    // Holds the table through the calls below, since the segue or the delegate may release the
    // last other reference to it.
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    selectRowAtIndexPath(p, true);
    // As on a native toolkit, the cell's segue runs before the delegate hears of the selection.
    if (!cell->selectionSegue().empty()) {
        if (auto screen = owner()) {
            // The screen can refuse the segue; the delegate is told of the selection either way.
            if (screen->shouldPerformSegueWithIdentifier(cell->selectionSegue(), cell)) {
                screen->performSegueWithIdentifier(cell->selectionSegue(), cell);
            }
        }
    }
    if (auto d = delegate()) d->didSelectRowAtIndexPath(*this, p);
    return true;
}

bool TableView::userDeleteRow(IndexPath p) {
    if (!cellForRowAtIndexPath(p) || !canEditRowAtIndexPath(p)) return false;
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    // The table only passes the request on. Its own counts and cells stay as they are until a
    // reload is asked for.
    if (auto source = dataSource()) source->commitEditingStyle(*this, EditingStyle::remove, p);
    return true;
}

}  // namespace ui
