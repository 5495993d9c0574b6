#pragma once

#include "platform/ui/DisplayObserver.h"
#include "platform/web/FrameEncoder.h"
#include "platform/web/FrameSource.h"
#include "platform/web/InputDecoder.h"

#include <functional>
#include <memory>

namespace ui {
class Window;
}

namespace web {

// The frame source of the application: the screen toolkit's window. It hears of changes
// from the window (once per loop turn), encodes frames with a FrameEncoder and applies
// input with the InputDecoder.
class ToolkitFrameSource : public FrameSource,
                           public ui::DisplayObserver,
                           public std::enable_shared_from_this<ToolkitFrameSource> {
public:
    // Registers with the window as a display observer.
    static std::shared_ptr<ToolkitFrameSource> create(std::shared_ptr<ui::Window> window);
    // The same for a scene's window, which lives as long as this source (a browser tab's
    // scene: released with it).
    static std::shared_ptr<ToolkitFrameSource> createOwning(std::shared_ptr<ui::Window> window);
    std::shared_ptr<ui::Window> window() const { return window_.lock(); }

    std::string encodeFrame() override;
    std::optional<std::string> applyInput(const InputMessage& message) override;
    void setChangeHandler(std::function<void()> changed) override { changed_ = std::move(changed); }
    // Where the console pane's commands go (see InputDecoder::CommandHandler); none by default.
    void setCommandHandler(InputDecoder::CommandHandler commands) { commands_ = std::move(commands); }

    // Addresses: how the application names what the window shows, and opens what an address
    // names. With both set, an input {"type": "open", "path": TEXT} (the browser's Back,
    // Forward, a reload or a bookmark) opens that address.
    using AddressOf = std::function<std::string(const ui::Window&)>;
    using OpenAddress = std::function<void(ui::Window&, const std::string&)>;
    void setAddressing(AddressOf addressOf, OpenAddress open) {
        addressOf_ = std::move(addressOf);
        open_ = std::move(open);
    }
    std::string address() const override;

    void windowDidChange(ui::Window& window) override;

private:
    explicit ToolkitFrameSource(std::weak_ptr<ui::Window> window) : window_(std::move(window)) {}

    std::weak_ptr<ui::Window> window_;
    std::shared_ptr<ui::Window> owned_;
    FrameEncoder encoder_;
    std::function<void()> changed_;
    InputDecoder::CommandHandler commands_;
    AddressOf addressOf_;
    OpenAddress open_;
};

}  // namespace web
