#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ui {
class Window;
}

namespace Domivo {

// The address of what a scene shows, so that a browser tab can keep it in its address bar:
// the chain of objects opened from the home list, "/a/<accessory>" (again for each bridged
// accessory opened from its bridge), then "/s/<service>" and "/c/<characteristic>", each
// identifier in its 36-character upper-case form. The home list alone is "".
class SceneAddress {
public:
    static std::string of(const ui::Window& window);

    // Shows the screen `address` names, as a person would get there: back to the part that
    // the screens shown now share with it, then row by row onwards. Where an object of the
    // address is gone (or the address is malformed from some point on), it stops at the
    // nearest screen before it. Each screen opened shows its rows a turn of the loop later, so
    // the whole way is done once the loop has run.
    static void open(ui::Window& window, std::string_view address);

    // open() once the scene's home list shows its home (a scene just made gets it a few
    // turns of the loop later); gives up after a bounded number of turns.
    static void openWhenReady(const std::shared_ptr<ui::Window>& window, std::string address);

private:
    // open(), going on from each screen once it has shown its rows (a few turns at most).
    static void openFrom(const std::shared_ptr<ui::Window>& window, const std::string& address, int turnsLeft);
};

}  // namespace Domivo
