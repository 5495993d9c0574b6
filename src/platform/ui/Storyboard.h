#pragma once

#include "platform/base/Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class ClassRegistry;
class Object;
class ViewController;

// A storyboard: the screens of the application (scenes), how they nest (navigation and
// split controllers), their bar buttons, toolbars, cell prototypes and segues. The JSON
// format is described in docs/storyboard.md.
//
// Loading checks everything the storyboard names against the class registry and refuses a
// storyboard that names an unknown class, outlet, action, scene, segue source or value,
// with a message naming it and where it is.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    // The storyboard, or the error that names the source, the place and the problem.
    using Loaded = base::Result<std::shared_ptr<Storyboard>>;

    // `registry` null: a registry of the toolkit's classes only.
    static Loaded loadFile(const std::filesystem::path& path, std::shared_ptr<ClassRegistry> registry = nullptr);
    // `sourceName` starts every error message (a file name).
    static Loaded parse(std::string_view json, std::shared_ptr<ClassRegistry> registry = nullptr,
                        std::string sourceName = "storyboard");

    ~Storyboard();

    const std::string& sourceName() const;
    const std::string& initialSceneIdentifier() const;
    std::vector<std::string> sceneIdentifiers() const;
    bool hasScene(std::string_view identifier) const;
    std::shared_ptr<ClassRegistry> registry() const;

    // A new instance of a scene (with its nested stacks and panes), or nullptr (and a
    // warning) for an unknown scene.
    std::shared_ptr<ViewController> instantiateInitialViewController();
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(std::string_view identifier);

    // Whether the scene has a segue with this identifier.
    bool hasSegue(std::string_view scene, std::string_view identifier) const;
    // Performs a segue of the source's scene: makes the destination, calls the source's
    // prepareForSegue, shows the destination. False when the scene has no such segue.
    bool performSegue(ViewController& source, std::string_view identifier, const std::shared_ptr<Object>& sender);

    // What the storyboard holds once read (StoryboardModel.h; made by StoryboardParser).
    struct Model;

private:
    explicit Storyboard(std::unique_ptr<Model> model);

    std::unique_ptr<Model> model_;
};

}  // namespace ui
