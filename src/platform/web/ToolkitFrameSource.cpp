#include "platform/web/ToolkitFrameSource.h"

#include "platform/ui/Window.h"
#include "platform/web/InputDecoder.h"

#include <nlohmann/json.hpp>

namespace web {

std::shared_ptr<ToolkitFrameSource> ToolkitFrameSource::create(std::shared_ptr<ui::Window> window) {
    auto source = std::shared_ptr<ToolkitFrameSource>(new ToolkitFrameSource(window));
    if (window) window->addDisplayObserver(std::static_pointer_cast<ui::DisplayObserver>(source));
    return source;
}

std::string ToolkitFrameSource::encodeFrame() {
    auto window = window_.lock();
    if (!window) return R"({"type":"frame","window":null,"layout":"single","panes":[],"alert":null,"sheet":null,"split":null})";
    return encoder_.encodeText(*window);
}

std::optional<std::string> ToolkitFrameSource::applyInput(const InputMessage& message) {
    auto window = window_.lock();
    if (!window) return std::string("no window");
    return InputDecoder::apply(*window, message, commands_);
}

void ToolkitFrameSource::windowDidChange(ui::Window&) {
    if (changed_) changed_();
}

}  // namespace web
