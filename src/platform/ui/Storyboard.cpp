/*
 * Builds live screens from a parsed storyboard model. parse hands the JSON text and a class
 * registry to parseStoryboard, and the resulting model is the one piece of state a Storyboard
 * holds. instantiateViewControllerWithIdentifier looks a scene up, makes its object through the
 * class in the scene's spec, and calls itself for the scenes nested in navigation and split
 * controllers. Other scenes get their bar items, and table scenes their cells, from makeBarItem
 * and makeCell, which both rely on makeView. performSegue builds its destination the same way,
 * then lets the source prepare it before it is shown.
 */
#include "platform/ui/Storyboard.h"

#include "platform/ui/StoryboardModel.h"
#include "platform/ui/StoryboardParser.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Diagnostics.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SplitViewController.h"
#include "platform/ui/StoryboardSegue.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace ui {

namespace {

// ---------------------------------------------------------------- instantiation

void bindActions(Control& control, const ViewSpec& spec, const std::weak_ptr<Object>& cellTarget,
                 const std::weak_ptr<Object>& sceneTarget) {
    // An action marked toScene goes to the scene's controller, the others to the cell; for views
    // in a bar item both targets are the screen.
    for (const auto& a : spec.actions) control.addTarget(a.toScene ? sceneTarget : cellTarget, a.action, a.event);
}

// Builds the view and, by recursion, its subviews. The same owner and targets go down the whole
// tree, so an outlet deep inside is still set on the screen or cell at the top.
std::shared_ptr<View> makeView(const ViewSpec& spec, Object* outletOwner, const std::weak_ptr<Object>& cellTarget,
                               const std::weak_ptr<Object>& sceneTarget) {
    std::shared_ptr<View> view;
    const std::string& t = spec.type;
    if (t == "label") {
        auto label = std::make_shared<Label>(spec.text);
        if (spec.textColor) label->setTextColor(*spec.textColor);
        view = label;
    } else if (t == "switch") {
        auto control = std::make_shared<Switch>();
        control->setOn(spec.on.value_or(false));
        view = control;
    } else if (t == "slider") {
        auto control = std::make_shared<Slider>();
        // Range before value, as setValue clamps to the bounds in force: for 10..50 with value 30,
        // the reverse order would cut 30 to 1 under the default 0..1, and setRange would then
        // raise it to 10.
        control->setRange(spec.minimum.value_or(0), spec.maximum.value_or(1));
        // Without a value the slider starts at its real lower bound, even when setRange had to
        // swap the spec's bounds.
        control->setValue(spec.value.value_or(control->minimumValue()));
        control->setContinuous(spec.continuous.value_or(true));
        view = control;
    } else if (t == "segmentedControl") {
        auto control = std::make_shared<SegmentedControl>(spec.items);
        if (spec.selectedSegment) control->setSelectedSegmentIndex(*spec.selectedSegment);
        if (spec.tint) control->setTintColor(*spec.tint);
        view = control;
    } else if (t == "textField") {
        auto field = std::make_shared<TextField>();
        field->setText(spec.text);
        field->setPlaceholder(spec.placeholder);
        field->setSecureTextEntry(spec.secure.value_or(false));
        view = field;
    } else if (t == "button") {
        view = std::make_shared<Button>(spec.title.value_or(""));
    } else {
        view = std::make_shared<View>();
    }
    // Enabled state and actions apply to Controls only; on other views the spec's actions are not
    // bound.
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        if (spec.enabled) control->setEnabled(*spec.enabled);
        bindActions(*control, spec, cellTarget, sceneTarget);
    }
    view->setIdentifier(spec.identifier);
    view->setRole(spec.role);
    view->setHidden(spec.hidden);
    view->setCornerRadius(spec.cornerRadius);
    for (const auto& sub : spec.subviews) view->addSubview(makeView(sub, outletOwner, cellTarget, sceneTarget));
    // Set after the subviews are added, so the owner receives a complete view. An owner without
    // class info, or without this outlet, is passed over silently.
    if (!spec.outlet.empty() && outletOwner) {
        if (auto info = outletOwner->classInfo()) {
            if (const auto* o = info->outlet(spec.outlet)) o->set(*outletOwner, view);
        }
    }
    return view;
}

// Makes a prototype cell when staticOwner is null, else a static one. Outlets in a static cell go
// to the screen, which has just one such cell; a prototype can be made many times, so each copy
// holds its own outlets.
std::shared_ptr<TableViewCell> makeCell(const CellSpec& spec, const std::weak_ptr<Object>& sceneTarget,
                                        Object* staticOwner) {
    auto cell = std::dynamic_pointer_cast<TableViewCell>(spec.cls->make());
    // A class whose make gives no TableViewCell falls back to a plain cell, so the result is never
    // null.
    if (!cell) cell = std::make_shared<TableViewCell>();
    cell->setStyle(spec.style, spec.reuseIdentifier);
    cell->setAccessoryType(spec.accessory);
    cell->setSelectionStyle(spec.selection);
    cell->setSelectionSegue(spec.segue);
    if (auto label = cell->textLabel()) {
        label->setText(spec.text);
        if (spec.textColor) label->setTextColor(*spec.textColor);
    }
    if (auto label = cell->detailTextLabel()) {
        label->setText(spec.detailText);
        if (spec.detailTextColor) label->setTextColor(*spec.detailTextColor);
    }
    Object* outletOwner = staticOwner ? staticOwner : cell.get();
    // Weak, because the cell holds the subviews whose controls point back at it.
    std::weak_ptr<Object> cellTarget = std::static_pointer_cast<Object>(cell);
    for (const auto& sub : spec.subviews) cell->addSubview(makeView(sub, outletOwner, cellTarget, sceneTarget));
    return cell;
}

// Uses the first form that applies: custom view, system item, then plain title. Actions and
// outlets go to the screen the item belongs to.
std::shared_ptr<BarButtonItem> makeBarItem(const BarItemSpec& spec, const std::shared_ptr<ViewController>& screen) {
    std::shared_ptr<BarButtonItem> item;
    std::weak_ptr<Object> sceneTarget = std::static_pointer_cast<Object>(screen);
    if (spec.customView) {
        item = std::make_shared<BarButtonItem>(makeView(*spec.customView, screen.get(), sceneTarget, sceneTarget));
        if (spec.title) item->setTitle(spec.title);
    } else if (spec.systemItem != BarButtonSystemItem::none) {
        item = std::make_shared<BarButtonItem>(spec.systemItem);
        if (spec.title) item->setTitle(spec.title);
    } else {
        item = std::make_shared<BarButtonItem>(spec.title.value_or(""), spec.style);
    }
    // Needed for the first two forms, whose constructors are given no style.
    item->setStyle(spec.style);
    item->setEnabled(spec.enabled);
    item->setIdentifier(spec.identifier);
    if (!spec.action.empty()) item->setTarget(sceneTarget, spec.action);
    if (!spec.segue.empty()) item->setSegue(spec.segue, screen);
    if (!spec.outlet.empty()) {
        if (auto info = screen->classInfo()) {
            if (const auto* o = info->outlet(spec.outlet)) o->set(*screen, item);
        }
    }
    return item;
}

}  // namespace

// ---------------------------------------------------------------- Storyboard

Storyboard::Storyboard(std::unique_ptr<Model> model) : model_(std::move(model)) {}
// Defined here because unique_ptr can only delete Model where its full definition is visible.
Storyboard::~Storyboard() = default;

Storyboard::Loaded Storyboard::loadFile(const std::filesystem::path& path, std::shared_ptr<ClassRegistry> registry) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::failure(path.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    // Parse errors carry just the file name, while the read failure above gives the whole path.
    return parse(text.str(), std::move(registry), path.filename().string());
}

Storyboard::Loaded Storyboard::parse(std::string_view text, std::shared_ptr<ClassRegistry> registry, std::string sourceName) {
    if (!registry) registry = ClassRegistry::make();
    auto model = parseStoryboard(text, registry, sourceName);
    if (!model) return base::failure(std::move(model).error());
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<Storyboard>(new Storyboard(std::move(*model)));
}

const std::string& Storyboard::sourceName() const { return model_->source; }
const std::string& Storyboard::initialSceneIdentifier() const { return model_->initial; }
std::vector<std::string> Storyboard::sceneIdentifiers() const { return model_->order; }
bool Storyboard::hasScene(std::string_view identifier) const { return model_->scenes.find(identifier) != model_->scenes.end(); }
std::shared_ptr<ClassRegistry> Storyboard::registry() const { return model_->registry; }

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    return instantiateViewControllerWithIdentifier(model_->initial);
}

// Calls itself for the root of a navigation controller and the panes of a split. Those two kinds
// return early, so the title, bar item and table steps further down serve other scenes only.
std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(std::string_view identifier) {
    auto it = model_->scenes.find(identifier);
    if (it == model_->scenes.end()) {
        warn("storyboard " + model_->source + ": no scene \"" + std::string(identifier) + "\"");
        return nullptr;
    }
    const SceneSpec& s = it->second;
    auto self = shared_from_this();
    auto screen = std::dynamic_pointer_cast<ViewController>(s.cls->make());
    if (!screen) return nullptr;
    // Recorded first, since performSegue later finds the screen's segues by this identifier.
    screen->setStoryboardScene(self, s.identifier);
    const ClassKind kind = s.cls->kind();

    if (kind == ClassKind::navigationController) {
        auto stack = std::static_pointer_cast<NavigationController>(screen);
        if (auto root = instantiateViewControllerWithIdentifier(s.root)) stack->setViewControllers({root}, false);
        stack->setToolbarHidden(s.toolbarHidden, false);
        return stack;
    }
    if (kind == ClassKind::splitViewController) {
        auto split = std::static_pointer_cast<SplitViewController>(screen);
        std::vector<std::shared_ptr<ViewController>> panes;
        if (auto primary = instantiateViewControllerWithIdentifier(s.primary)) panes.push_back(primary);
        if (!s.secondary.empty()) {
            if (auto secondary = instantiateViewControllerWithIdentifier(s.secondary)) panes.push_back(secondary);
            // The maker holds the storyboard weakly and has its own copy of the scene identifier.
            // Once the storyboard is gone it returns nullptr, and expanding then leaves the
            // secondary pane empty.
            std::weak_ptr<Storyboard> weakSelf = self;
            std::string secondaryScene = s.secondary;
            split->setSecondaryPlaceholder([weakSelf, secondaryScene]() -> std::shared_ptr<ViewController> {
                auto storyboard = weakSelf.lock();
                return storyboard ? storyboard->instantiateViewControllerWithIdentifier(secondaryScene) : nullptr;
            });
        }
        split->setViewControllers(std::move(panes));
        split->setPreferredDisplayMode(s.displayMode);
        return split;
    }

    // Titles the scene leaves out are not touched, so what the screen's class set itself stays.
    if (s.title) screen->setTitle(s.title);
    auto& item = screen->navigationItem();
    if (s.navigationTitle) item.setTitle(s.navigationTitle);
    NavigationItem::Items left;
    for (const auto& b : s.left) left.push_back(makeBarItem(b, screen));
    NavigationItem::Items right;
    for (const auto& b : s.right) right.push_back(makeBarItem(b, screen));
    item.setLeftBarButtonItems(std::move(left));
    item.setRightBarButtonItems(std::move(right));
    item.setLeftItemsSupplementBackButton(s.supplementBack);
    item.setHidesBackButton(s.hidesBack);
    if (s.backButtonTitle) item.setBackButtonTitle(s.backButtonTitle);
    ViewController::BarItems toolbar;
    for (const auto& b : s.toolbar) toolbar.push_back(makeBarItem(b, screen));
    // Left and right items are set even when empty; an empty toolbar is skipped and leaves the
    // screen's own toolbar items alone.
    if (!toolbar.empty()) screen->setToolbarItems(std::move(toolbar));

    if (auto tableScreen = std::dynamic_pointer_cast<TableViewController>(screen)) {
        if (s.clearsSelection) tableScreen->setClearsSelectionOnViewWillAppear(*s.clearsSelection);
        auto table = tableScreen->tableView();
        table->setStyle(s.tableStyle);
        table->setAllowsSwipeToDelete(s.swipeToDelete);
        if (s.viewportRows) table->setViewport(0, *s.viewportRows);
        std::weak_ptr<Object> sceneTarget = std::static_pointer_cast<Object>(screen);
        for (const auto& p : s.prototypes) {
            const CellSpec* spec = &p;  // owned by the model, which lives as long as the storyboard
            // Capturing self keeps the model, and so the spec pointer, valid for as long as the
            // table can ask for cells. The screen is captured weakly, since its own table holds
            // this maker and a strong pointer would form a cycle.
            table->registerCell(p.reuseIdentifier, [self, spec, sceneTarget]() { return makeCell(*spec, sceneTarget, nullptr); });
        }
        if (!s.staticSections.empty()) {
            std::vector<TableViewController::StaticSection> sections;
            for (const auto& section : s.staticSections) {
                TableViewController::StaticSection made;
                made.header = section.header;
                // Static cells are made at once, each a single instance with its outlets on the
                // screen, while prototypes are made when their registered maker is called.
                for (const auto& c : section.cells) made.cells.push_back(makeCell(c, sceneTarget, screen.get()));
                sections.push_back(std::move(made));
            }
            tableScreen->setStaticSections(std::move(sections));
        }
    }
    return screen;
}

bool Storyboard::hasSegue(std::string_view scene, std::string_view identifier) const {
    auto it = model_->scenes.find(scene);
    if (it == model_->scenes.end()) return false;
    return std::any_of(it->second.segues.begin(), it->second.segues.end(),
                       [&](const SegueSpec& s) { return s.identifier == identifier; });
}

bool Storyboard::performSegue(ViewController& source, std::string_view identifier, const std::shared_ptr<Object>& sender) {
    // The identifier stored in the screen picks the segue list, so a segue of another scene is not
    // found.
    auto it = model_->scenes.find(source.sceneIdentifier());
    if (it == model_->scenes.end()) return false;
    const auto& segues = it->second.segues;
    auto seg = std::find_if(segues.begin(), segues.end(), [&](const SegueSpec& s) { return s.identifier == identifier; });
    if (seg == segues.end()) return false;
    auto destination = instantiateViewControllerWithIdentifier(seg->destination);
    // Still true: the result tells whether the segue exists, not whether a screen was shown.
    if (!destination) return true;
    auto src = std::static_pointer_cast<ViewController>(source.shared_from_this());
    StoryboardSegue segue(seg->identifier, seg->kind, src, destination);
    // Runs before perform, so the source can fill in the destination before it is shown.
    src->prepareForSegue(segue, sender);
    segue.perform();
    return true;
}

}  // namespace ui
