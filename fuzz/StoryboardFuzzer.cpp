// Loads arbitrary text as a storyboard against the application's own class registry, and
// when it loads, makes every scene it names: the loader must refuse bad input with a
// message, never crash, loop or throw, and a storyboard it accepts must instantiate.
#include "core/RegisterClasses.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<ui::ClassRegistry> registry = [] {
        auto made = ui::ClassRegistry::make();
        Domivo::registerClasses(*made);
        return made;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto loaded = ui::Storyboard::parse(text, registry, "fuzz.storyboard.json");
    if (!loaded) {
        if (loaded.error().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    auto& storyboard = **loaded;
    if (!storyboard.hasScene(storyboard.initialSceneIdentifier())) std::abort();
    if (!storyboard.instantiateInitialViewController()) std::abort();
    for (const auto& id : storyboard.sceneIdentifiers())
        if (!storyboard.instantiateViewControllerWithIdentifier(id)) std::abort();
    return 0;
}
