// The terminal back end (library weld_terminal, on ncursesw): the programs
// hand its maker to the kit; its pure parts are apart so that tests can pin
// them without a terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kit/kit.h"

namespace kit {

// The ncursesw terminal (alternate screen, CP437 glyphs, 16 colours, mouse),
// waiting on the Env's clock. Its screen has the terminal's rows; on a wider
// terminal the 80 columns stand centred, the desktop shade beside them.
// Nothing, with the reason in `failure`, when the terminal cannot be used
// (smaller than 80 x 24, say).
std::unique_ptr<Backend> make_terminal_backend(dos::Env& env, std::string& failure);

// Why this process cannot draw on a terminal ("standard input is not a
// terminal", "TERM is \"dumb\"", "TERM \"vt999\" is not known to this
// system"); empty when it can.
std::string terminal_unusable_reason();

}  // namespace kit

namespace kit::terminal {

// PC colour (IRGB) to ANSI colour index: red and blue change places.
constexpr int ansi_from_dos(int c) {
    return (c & 0x0A) | (c & 1) << 2 | (c >> 2 & 1);
}

// How a PC attribute shows on a terminal with `colours` colours: 16 (or
// more), 8, or 0 for none.
//
// With 16 the attribute shows exactly. With 8 a bright foreground is bold
// and a bright background shows its dark colour. Both need every pair of
// their colours; ncurses fixes pair 0, which stands for light grey on black
// (the kit tells ncurses so), and black on black takes that pair's place.
// Without colour a light background on a darker foreground is reverse video,
// a bright foreground bold, a coloured (not grey) foreground underlined
// outside reverse video, so hot letters, bars and frames stay apart; a
// glyph whose foreground is its background is a blank.
struct Look {
    int pair = 0;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
    bool blank = false;
    bool operator==(const Look&) const = default;
};
Look look_of(std::uint8_t attr, int colours);

// The ANSI foreground and background a pair is set to (8 or 16 colours).
std::pair<int, int> pair_colours(int pair, int colours);

// A key as ncurses gives it to the DOS key code: `code` is a KEY_* value when
// `function_key`, else a Unicode character; `alt` when an ESC came just
// before it. 0 for keys with no DOS code.
int decode_key(int code, bool function_key, bool alt);

}  // namespace kit::terminal
