#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Domivo {

// A QR code of a short text (the web display's address), drawn with characters so that a
// phone can open the address by scanning the terminal.
//
// Each line of text shows two rows of modules with the half-block characters, so the code
// stays roughly square in a terminal's tall cells.
class TerminalQrCode {
public:
    // How the light and dark modules are told apart on screen.
    enum class Style {
        // Black on white with ANSI colours: right on any terminal background.
        colours,
        // No escape sequences: the light modules are drawn as blocks in the text colour, which
        // is right on a dark terminal (scanners also read the inverted code most of the time).
        plain,
    };

    // The light margin drawn around the code, in modules.
    static constexpr int quietZone = 2;

    // Encodes the text as bytes with error correction level M (a code on a screen gets
    // reflections and moiré). Nullopt when the text is empty or too long for a QR code.
    static std::optional<TerminalQrCode> encode(std::string_view text);

    // Modules per side, without the quiet zone.
    int width() const { return width_; }
    // Whether the module at column x, row y is dark. False outside the code (the quiet zone).
    bool isDark(int x, int y) const;

    // The code with its quiet zone, one line of text per two rows of modules, each line
    // ending with '\n'.
    std::string render(Style style) const;

private:
    TerminalQrCode(int width, std::vector<bool> modules) : width_(width), modules_(std::move(modules)) {}

    int width_ = 0;
    std::vector<bool> modules_;  // row by row, true for dark
};

// Prints where to open the web display, after start-up.
//
// `url` is the display's address, carrying the access token when `tokenRequired`. The token
// is a secret: it is printed only when `terminal` says standard output is a terminal, and
// then with the address as a QR code for a phone. Anywhere else (the journal of a systemd
// unit, a pipe, a log file) the address is printed without it, with the file that keeps it.
void printAccessAddress(std::ostream& out, const std::string& url, bool tokenRequired,
                        const std::filesystem::path& tokenFile, bool terminal,
                        TerminalQrCode::Style style = TerminalQrCode::Style::colours);

}  // namespace Domivo
