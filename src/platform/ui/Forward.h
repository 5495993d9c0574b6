/*
 * Lets a header name these types in pointers, references and function signatures without including
 * their definitions. Code that creates one, calls its members or derives from it still needs the
 * full header.
 */
#pragma once

// Forward declarations of the screen toolkit's types.

namespace ui {

class Object;
class Responder;
class View;
class Label;
class Control;
class Button;
class Switch;
class Slider;
class SegmentedControl;
class TextField;
class BarButtonItem;
class NavigationItem;
class ViewController;
class NavigationController;
class SplitViewController;
class SplitViewControllerDelegate;
class TableView;
class TableViewCell;
class TableViewController;
class TableViewDataSource;
class TableViewDelegate;
class AlertController;
class AlertAction;
class StoryboardSegue;
class Storyboard;
class ClassRegistry;
class ClassInfo;
class Window;
class DisplayObserver;
class Application;
class ApplicationDelegate;
class UserInput;
class AccessorySetupSheet;
struct IndexPath;
struct Color;
struct ReloadRecord;

}  // namespace ui
