/*
 * Plain records that nest the way the JSON does: the model holds scenes, a scene holds bar items,
 * cells and segues, and cells and bar items hold trees of views. Links between scenes stay
 * identifier strings, looked up in the model's scene map, so scenes can refer to each other in any
 * order and even in circles. Classes are held as ClassInfo pointers already resolved while
 * reading. An empty optional records that the JSON gave no value.
 */
#pragma once

// The storyboard as read from its JSON, before anything is made from it: what
// StoryboardParser produces and Storyboard instantiates. Internal to the toolkit.

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ClassInfo.h"
#include "platform/ui/Color.h"
#include "platform/ui/ControlEvent.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/TableTypes.h"
#include "platform/ui/TableViewCell.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct ActionSpec {
    ControlEvent event = ControlEvent::valueChanged;
    std::string action;
    bool toScene = false;  // the scene's screen rather than the cell
};

// One struct serves every view type, so a label leaves the slider fields empty. An empty "on"
// differs from a given false.
struct ViewSpec {
    std::string type;
    std::string identifier;
    std::string outlet;
    std::string role;
    bool hidden = false;
    double cornerRadius = 0;
    std::optional<std::string> text;
    std::optional<Color> textColor;
    std::optional<bool> on;
    std::optional<float> value;
    std::optional<float> minimum;
    std::optional<float> maximum;
    std::optional<bool> continuous;
    std::vector<std::string> items;
    std::optional<int> selectedSegment;
    std::optional<Color> tint;
    std::optional<std::string> placeholder;
    std::optional<std::string> title;
    std::optional<bool> enabled;
    std::optional<bool> secure;
    std::vector<ActionSpec> actions;
    // Holding the type inside itself works because std::vector accepts an incomplete element type
    // here.
    std::vector<ViewSpec> subviews;
};

// The parser guarantees a title, a system item or a custom view.
struct BarItemSpec {
    std::string identifier;
    std::string outlet;
    std::optional<std::string> title;
    BarButtonSystemItem systemItem = BarButtonSystemItem::none;
    BarButtonItemStyle style = BarButtonItemStyle::plain;
    bool enabled = true;
    std::string action;
    // Never set together with action: the parser refuses a segue on an item that has one.
    std::string segue;  // filled from the scene's segues
    std::optional<ViewSpec> customView;
};

struct CellSpec {
    std::string reuseIdentifier;
    std::shared_ptr<const ClassInfo> cls;
    CellStyle style = CellStyle::basic;
    CellAccessoryType accessory = CellAccessoryType::none;
    CellSelectionStyle selection = CellSelectionStyle::standard;
    std::optional<std::string> text;
    std::optional<std::string> detailText;
    std::optional<Color> textColor;
    std::optional<Color> detailTextColor;
    std::vector<ViewSpec> subviews;
    std::string segue;  // filled from the scene's segues
};

struct StaticSectionSpec {
    std::optional<std::string> header;
    std::vector<CellSpec> cells;
};

// At most one of the two source fields is filled; with both empty, no cell or bar button starts
// the segue.
struct SegueSpec {
    std::string identifier;
    SegueKind kind = SegueKind::push;
    std::string destination;
    std::string sourcePrototype;
    std::string sourceBarButton;
};

// Which fields carry meaning depends on cls->kind(); the parser leaves the others at their
// defaults.
struct SceneSpec {
    std::string identifier;
    std::shared_ptr<const ClassInfo> cls;
    std::optional<std::string> title;
    std::optional<std::string> navigationTitle;
    std::vector<BarItemSpec> left;
    std::vector<BarItemSpec> right;
    bool supplementBack = false;
    bool hidesBack = false;
    std::optional<std::string> backButtonTitle;
    std::vector<BarItemSpec> toolbar;
    std::optional<bool> clearsSelection;
    TableViewStyle tableStyle = TableViewStyle::grouped;
    bool swipeToDelete = false;
    std::vector<CellSpec> prototypes;
    std::vector<StaticSectionSpec> staticSections;
    std::optional<int> viewportRows;
    // Navigation controller.
    std::string root;
    bool toolbarHidden = true;
    // Split view controller.
    std::string primary;
    std::string secondary;
    SplitDisplayMode displayMode = SplitDisplayMode::allVisible;
    std::vector<SegueSpec> segues;
};

struct Storyboard::Model {
    std::string source;
    std::shared_ptr<ClassRegistry> registry;
    std::string initial;
    std::map<std::string, SceneSpec, std::less<>> scenes;
    // Keys into scenes, one for each scene read.
    std::vector<std::string> order;
};

}  // namespace ui
