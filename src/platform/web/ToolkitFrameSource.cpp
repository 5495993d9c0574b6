/*
 * Connects a toolkit window to the web display: the window's change reports run the change
 * handler, frames are encoded on request, and input messages are applied to the window. The window
 * is held weakly, so calls that use it lock it first and have an answer for one that is gone.
 * createOwning() adds a strong reference that keeps it alive as long as the source.
 */
#include "platform/web/ToolkitFrameSource.h"

#include "platform/ui/Window.h"
#include "platform/web/InputDecoder.h"

#include <nlohmann/json.hpp>

namespace web {

std::shared_ptr<ToolkitFrameSource> ToolkitFrameSource::create(std::shared_ptr<ui::Window> window) {
    auto source = std::shared_ptr<ToolkitFrameSource>(new ToolkitFrameSource(window));
    // Registration needs a shared_ptr to the source, which does not exist yet inside the
    // constructor.
    if (window) window->addDisplayObserver(std::static_pointer_cast<ui::DisplayObserver>(source));
    return source;
}

std::shared_ptr<ToolkitFrameSource> ToolkitFrameSource::createOwning(std::shared_ptr<ui::Window> window) {
    auto source = create(window);
    source->owned_ = std::move(window);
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
    // Without an open handler, "open" goes to the decoder like other input.
    if (message.type == "open" && open_) {
        auto path = message.fields.find("path");
        if (path == message.fields.end() || !path->is_string()) return std::string("an address that is no text");
        const auto& text = path->get_ref<const std::string&>();
        if (text.size() > 1024) return std::string("an address too long");
        window->makeKey();
        open_(*window, text);
        return std::nullopt;
    }
    return InputDecoder::apply(*window, message, commands_);
}

std::string ToolkitFrameSource::address() const {
    auto window = window_.lock();
    return window && addressOf_ ? addressOf_(*window) : std::string();
}

void ToolkitFrameSource::windowDidChange(ui::Window&) {
    if (changed_) changed_();
}

}  // namespace web
