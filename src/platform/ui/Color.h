#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

// An sRGB colour with alpha, each component 0..1. The standard colours carry their name
// ("orange", "lightGray", "label" ...) so the display can map them to its theme (dark mode).
// Two colours are equal when their components and names are.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
    std::string name;  // empty for a colour made from components

    static Color rgba(double r, double g, double b, double a = 1);

    static Color black();
    static Color darkGray();
    static Color lightGray();
    static Color white();
    static Color gray();
    static Color red();
    static Color green();
    static Color blue();
    static Color cyan();
    static Color yellow();
    static Color magenta();
    static Color orange();
    static Color purple();
    static Color brown();
    static Color clear();
    // The theme's text colours: the default colour of a label's text, and of secondary text.
    static Color label();
    static Color secondaryLabel();
    // The theme's tint (buttons, selected segments) when nothing else is set.
    static Color systemBlue();

    // A standard colour by its name ("orange", "lightGray" ...) or "#RRGGBB" / "#RRGGBBAA".
    static std::optional<Color> named(std::string_view nameOrHex);

    // "#RRGGBBAA".
    std::string hex() const;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace ui
