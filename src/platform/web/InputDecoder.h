#pragma once

#include "platform/web/InputMessage.h"

#include <functional>
#include <optional>
#include <string>

namespace ui {
class Window;
}

namespace web {

// Turns a browser's input message (see docs/web-display.md) into the toolkit's user input,
// checked against what the window shows now: a message of an unknown type, with a missing
// or mistyped field, naming an object that is not on screen, of the wrong kind, hidden or
// disabled, a row that is no longer the one the browser showed, or a value out of range,
// changes nothing. Never throws.
class InputDecoder {
public:
    // Takes a line typed in the console pane (a `command` message), checked: one line of
    // printable text, not blank, at most maxCommandBytes.
    using CommandHandler = std::function<void(const std::string&)>;

    // Applies the message (decoded once, by the server); returns why it was dropped, or
    // nothing when it was applied. A command goes to `commands`; without one, commands are
    // dropped. The objects a message names are found once, here, and handed to
    // ui::UserInput as they are.
    static std::optional<std::string> apply(ui::Window& window, const InputMessage& message,
                                            const CommandHandler& commands = {});

    // Longest text a field takes from one message, in bytes.
    static constexpr std::size_t maxTextBytes = 4096;
    // Most rows a browser may ask to see at once.
    static constexpr int maxViewportRows = 200;
    // Longest console command, in bytes.
    static constexpr std::size_t maxCommandBytes = 1024;
};

}  // namespace web
