/*
 * Composes the text of an error banner and quotes the names that go into it.
 */
#include "shared/ErrorBanner.h"

#include "platform/hk/Error.h"
#include "platform/ui/Window.h"

namespace Domivo {

void showErrorBanner(const std::weak_ptr<ui::Window>& window, std::string_view lead, const hk::Error& error) {
    auto shown = window.lock();
    if (!shown) return;
    std::string text(lead);
    const std::string& reason = error.localizedDescription();
    // The space goes in only between two non-empty parts: an empty lead leaves the reason alone.
    if (!reason.empty()) text += (text.empty() ? "" : " ") + reason;
    shown->showBanner(ui::Banner::error(std::move(text)));
}

std::string quotedName(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

}  // namespace Domivo
