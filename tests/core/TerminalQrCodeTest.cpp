// The terminal's QR code of the display's address, and what is printed where.

#include "core/TerminalQrCode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Domivo::TerminalQrCode;

const std::string phoneAddress = "http://192.168.1.20:8470/?token=" + std::string(64, 'a');

// Reads a rendered code back into rows of modules (true for dark), quiet zone included, so
// a drawing fault (a swapped half, a lost last row, the wrong polarity) shows as a grid
// that differs from the code's own.
std::vector<std::vector<bool>> readBack(const std::string& text, TerminalQrCode::Style style) {
    const bool colours = style == TerminalQrCode::Style::colours;
    std::vector<std::vector<bool>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (colours) {
            const std::string on = "\x1b[30;107m", off = "\x1b[0m";
            EXPECT_EQ(line.rfind(on, 0), 0u) << "each line starts black on white";
            EXPECT_EQ(line.substr(line.size() - off.size()), off) << "each line resets the colours";
            line = line.substr(on.size(), line.size() - on.size() - off.size());
        }
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            bool t = false, b = false;
            if (line[i] == ' ') {
                i += 1;
            } else {
                std::string cell = line.substr(i, 3);
                i += 3;
                if (cell == "\u2588") t = b = true;
                else if (cell == "\u2580") t = true;
                else if (cell == "\u2584") b = true;
                else ADD_FAILURE() << "unexpected character in the drawing";
            }
            // A block is a dark module with colours, a light one in plain text.
            top.push_back(colours ? t : !t);
            bottom.push_back(colours ? b : !b);
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

TEST(TerminalQrCode, encodesAnAddressWithTheThreeFinderPatterns) {
    auto code = TerminalQrCode::encode(phoneAddress);
    ASSERT_TRUE(code);
    // Versions grow by four modules from 21; an address with a token needs more than version 1.
    EXPECT_GT(code->width(), 21);
    EXPECT_EQ((code->width() - 21) % 4, 0);
    // A finder pattern: a dark 7x7 ring, a light ring inside it, a dark 3x3 centre. Reading
    // the library's modules wrongly (another bit, inverted) breaks it.
    auto finderAt = [&](int left, int top) {
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                bool ring = x == 0 || y == 0 || x == 6 || y == 6;
                bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                if (code->isDark(left + x, top + y) != (ring || centre)) return false;
            }
        return true;
    };
    const int far = code->width() - 7;
    EXPECT_TRUE(finderAt(0, 0));
    EXPECT_TRUE(finderAt(far, 0));
    EXPECT_TRUE(finderAt(0, far));
    EXPECT_FALSE(finderAt(far, far)) << "the fourth corner has no finder pattern";
    EXPECT_FALSE(code->isDark(-1, 0));
    EXPECT_FALSE(code->isDark(0, code->width()));
}

TEST(TerminalQrCode, refusesWhatNoCodeCanHold) {
    EXPECT_FALSE(TerminalQrCode::encode(""));
    // Level M holds at most 2331 bytes.
    EXPECT_FALSE(TerminalQrCode::encode(std::string(3000, 'x')));
    EXPECT_TRUE(TerminalQrCode::encode(std::string(2000, 'x')));
}

TEST(TerminalQrCode, drawingReadsBackAsTheCodeInBothStyles) {
    for (auto style : {TerminalQrCode::Style::colours, TerminalQrCode::Style::plain}) {
        SCOPED_TRACE(style == TerminalQrCode::Style::colours ? "colours" : "plain");
        auto code = TerminalQrCode::encode(phoneAddress);
        ASSERT_TRUE(code);
        const int q = TerminalQrCode::quietZone;
        const int side = code->width() + 2 * q;  // odd: the last line holds one row of modules
        auto rows = readBack(code->render(style), style);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(side + 1));
        for (int y = 0; y < side; ++y) {
            ASSERT_EQ(rows[y].size(), static_cast<std::size_t>(side)) << "row " << y;
            for (int x = 0; x < side; ++x)
                ASSERT_EQ(rows[y][x], code->isDark(x - q, y - q)) << "module " << x - q << "," << y - q;
        }
        // Below the last row is the terminal's own background: a space either way.
        for (int x = 0; x < side; ++x) EXPECT_EQ(rows[side][x], style == TerminalQrCode::Style::plain);
    }
}

TEST(TerminalQrCode, theTokenIsPrintedOnlyToATerminal) {
    const std::string tokenFile = "/home/someone/.local/share/domivo/web-token";
    const std::string token(64, 'a');
    struct Case {
        const char* name;
        std::string url;
        bool tokenRequired;
        bool terminal;
        std::string firstLine;
        bool code;
    };
    const Case cases[] = {
        {"this machine only", "http://127.0.0.1:8470/", false, true, "Open http://127.0.0.1:8470/ in a browser.", false},
        {"this machine only, not a terminal", "http://127.0.0.1:8470/", false, false,
         "Open http://127.0.0.1:8470/ in a browser.", false},
        {"the network, on a terminal", phoneAddress, true, true, "Open " + phoneAddress + " in a browser.", true},
        {"the network, in the journal", phoneAddress, true, false,
         "Open http://192.168.1.20:8470/ in a browser, adding ?token= and the access token kept in " + tokenFile + ".",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Domivo::printAccessAddress(out, c.url, c.tokenRequired, tokenFile, c.terminal);
        const std::string text = out.str();
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
        EXPECT_EQ(text.find("\u2588") != std::string::npos, c.code);
        if (c.tokenRequired && !c.terminal) {
            EXPECT_EQ(text.find(token), std::string::npos);
        }
    }
}

}  // namespace
