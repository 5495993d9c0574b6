#pragma once

#include "platform/ui/IndexPath.h"

namespace ui {

class TableView;

// What a table tells about the user's selection. Every method defaults to nothing.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;

    // After the row is selected and after the segue its cell starts (if any) was performed.
    virtual void didSelectRowAtIndexPath([[maybe_unused]] TableView& tableView, [[maybe_unused]] IndexPath indexPath) {}
    virtual void didDeselectRowAtIndexPath([[maybe_unused]] TableView& tableView, [[maybe_unused]] IndexPath indexPath) {}
};

}  // namespace ui
