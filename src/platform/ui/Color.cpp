/*
 * Builds colours from components, standard names or hex text, and writes them back as hex.
 * Standard colours carry a name that takes part in equality, so black() and label() differ though
 * their components match. Hex output drops the name: orange() gives "#FF8000FF", and parsing that
 * yields an unnamed colour.
 */
#include "platform/ui/Color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {
Color namedColor(double r, double g, double b, double a, const char* name) {
    return Color{r, g, b, a, name};
}

// Returns the value of one hex digit in either case, such as 11 for 'b' or 'B', and -1 for any
// other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Components outside the range are pulled to its nearest end, so 1.4 becomes 1 and -0.2 becomes 0.
// The name stays empty.
Color Color::rgba(double r, double g, double b, double a) {
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return Color{clamp(r), clamp(g), clamp(b), clamp(a), {}};
}

Color Color::black() { return namedColor(0, 0, 0, 1, "black"); }
Color Color::darkGray() { return namedColor(1.0 / 3, 1.0 / 3, 1.0 / 3, 1, "darkGray"); }
Color Color::lightGray() { return namedColor(2.0 / 3, 2.0 / 3, 2.0 / 3, 1, "lightGray"); }
Color Color::white() { return namedColor(1, 1, 1, 1, "white"); }
Color Color::gray() { return namedColor(0.5, 0.5, 0.5, 1, "gray"); }
Color Color::red() { return namedColor(1, 0, 0, 1, "red"); }
Color Color::green() { return namedColor(0, 1, 0, 1, "green"); }
Color Color::blue() { return namedColor(0, 0, 1, 1, "blue"); }
Color Color::cyan() { return namedColor(0, 1, 1, 1, "cyan"); }
Color Color::yellow() { return namedColor(1, 1, 0, 1, "yellow"); }
Color Color::magenta() { return namedColor(1, 0, 1, 1, "magenta"); }
Color Color::orange() { return namedColor(1, 0.5, 0, 1, "orange"); }
Color Color::purple() { return namedColor(0.5, 0, 0.5, 1, "purple"); }
Color Color::brown() { return namedColor(0.6, 0.4, 0.2, 1, "brown"); }
Color Color::clear() { return namedColor(0, 0, 0, 0, "clear"); }
Color Color::label() { return namedColor(0, 0, 0, 1, "label"); }
Color Color::secondaryLabel() { return namedColor(0.235, 0.235, 0.263, 0.6, "secondaryLabel"); }
Color Color::systemBlue() { return namedColor(0, 0.478, 1, 1, "systemBlue"); }

std::optional<Color> Color::named(std::string_view text) {
    // A new standard colour must be added here as well, with the array size raised, or its name
    // will not be found.
    static const std::array<Color (*)(), 18> standard = {
        &Color::black, &Color::darkGray, &Color::lightGray, &Color::white,  &Color::gray,   &Color::red,
        &Color::green, &Color::blue,     &Color::cyan,      &Color::yellow, &Color::magenta, &Color::orange,
        &Color::purple, &Color::brown,   &Color::clear,     &Color::label,  &Color::secondaryLabel,
        &Color::systemBlue};
    for (auto make : standard) {
        Color c = make();
        if (c.name == text) return c;
    }
    // The length is checked first, so reading text[0] is valid even for empty input.
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    // Alpha starts at 1 and stays so for the seven-character form, which fills only the first
    // three parts.
    std::array<double, 4> parts{0, 0, 0, 1};
    // i steps over digit pairs, with the '#' shifting each by one. "#FF8000" runs with i = 0, 2, 4
    // and gives 255/255, 128/255 and 0/255.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        int hi = hexDigit(text[i + 1]);
        int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[i / 2] = (hi * 16 + lo) / 255.0;
    }
    return rgba(parts[0], parts[1], parts[2], parts[3]);
}

std::string Color::hex() const {
    // Clamps again because the fields are public and may hold values that never passed through
    // rgba(). Rounding is to nearest: 0.5 * 255 = 127.5 becomes 128, or 80 in hex.
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    // Nine characters, '#' and four pairs, plus the terminating null.
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(r), byte(g), byte(b), byte(a));
    return buffer;
}

}  // namespace ui
