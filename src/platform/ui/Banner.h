#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ui {

// A short notice shown over a window's screens for a few seconds: what an action led to
// ("Identifying “Desk Lamp”…") or why it failed. A banner never blocks input and never
// asks anything; for a question use an AlertController.
//
// Show one with Window::showBanner (any screen reaches its window with window()). A window
// shows one banner at a time: a new one replaces the one on show. It goes away by itself
// after Banner::duration (a timer of the main loop, so tests move past it with the manual
// clock), or at once with Window::dismissBanner().
//
//     if (auto window = screen->window()) window->showBanner(ui::Banner::error("Could not save."));
struct Banner {
    enum class Style { info, error };

    static constexpr std::chrono::seconds duration{4};

    std::string text;
    Style style = Style::info;
    // Also opens the display's console pane, for actions whose output is a log (the console
    // shows the lines; the banner says where they are).
    bool opensConsole = false;

    static Banner info(std::string text) { return Banner{std::move(text), Style::info, false}; }
    static Banner error(std::string text) { return Banner{std::move(text), Style::error, false}; }
    // An info banner that opens the console pane.
    static Banner console(std::string text) { return Banner{std::move(text), Style::info, true}; }

    friend bool operator==(const Banner&, const Banner&) = default;
};

std::string_view bannerStyleName(Banner::Style style);

}  // namespace ui
