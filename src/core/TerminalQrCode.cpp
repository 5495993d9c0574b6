#include "core/TerminalQrCode.h"

#include <qrencode.h>

#include <memory>

namespace Domivo {

std::optional<TerminalQrCode> TerminalQrCode::encode(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // Byte mode keeps the text exactly as given (an address's case and punctuation);
    // version 0 lets the library pick the smallest version that holds it.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    const int width = code->width;
    std::vector<bool> modules(static_cast<std::size_t>(width) * static_cast<std::size_t>(width));
    // Bit 0 of each byte is the module's colour (1 for dark); the other bits describe what
    // the module is part of.
    for (std::size_t i = 0; i < modules.size(); ++i) modules[i] = (code->data[i] & 1) != 0;
    return TerminalQrCode(width, std::move(modules));
}

bool TerminalQrCode::isDark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= width_) return false;
    return modules_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

std::string TerminalQrCode::render(Style style) const {
    // The characters for a cell by its (top, bottom) modules. With colours the foreground is
    // black, so a block is a dark module; in plain text a block is a light one.
    static constexpr const char* byBits[4] = {" ", "\u2584", "\u2580", "\u2588"};  // none, bottom, top, both
    const bool colours = style == Style::colours;
    const int first = -quietZone;
    const int last = width_ + quietZone;  // one past
    std::string out;
    for (int y = first; y < last; y += 2) {
        if (colours) out += "\x1b[30;107m";
        for (int x = first; x < last; ++x) {
            // The lowest half of the last line lies below the quiet zone: always the background.
            bool top = isDark(x, y);
            bool bottom = y + 1 < last && isDark(x, y + 1);
            if (!colours) {
                top = !top;
                bottom = y + 1 < last && !bottom;
            }
            out += byBits[(top ? 2 : 0) | (bottom ? 1 : 0)];
        }
        if (colours) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

void printAccessAddress(std::ostream& out, const std::string& url, bool tokenRequired,
                        const std::filesystem::path& tokenFile, bool terminal, TerminalQrCode::Style style) {
    if (!tokenRequired) {
        out << "Open " << url << " in a browser.\n";
        return;
    }
    if (!terminal) {
        std::string address = url.substr(0, url.find('?'));
        out << "Open " << address << " in a browser, adding ?token= and the access token kept in "
            << tokenFile.string() << ".\n";
        return;
    }
    out << "Open " << url << " in a browser.\n";
    if (auto code = TerminalQrCode::encode(url)) {
        out << "Or scan this code with a phone on the same network:\n" << code->render(style);
    }
}

}  // namespace Domivo
