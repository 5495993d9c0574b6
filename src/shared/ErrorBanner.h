#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hk {
struct Error;
}
namespace ui {
class Window;
}

namespace Domivo {

// Shows a failed operation on screen, in the window where the user asked for it: a banner
// "<lead> <the error's localized description>" (lead: "Could not rename “Desk Lamp”.").
// Nothing happens when the window is gone. The screen still writes its log line itself.
void showErrorBanner(const std::weak_ptr<ui::Window>& window, std::string_view lead, const hk::Error& error);

// “name”, as the banners quote names.
std::string quotedName(std::string_view name);

}  // namespace Domivo
