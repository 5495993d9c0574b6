#pragma once

#include "platform/ui/IndexPath.h"

namespace ui {

class TableView;

// What a table tells about the user's selection. Every method defaults to nothing.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    // After the row is selected and after the segue its cell starts (if any) was performed.
    virtual void didSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
        (void)tableView;
        (void)indexPath;
    }
};

}  // namespace ui
