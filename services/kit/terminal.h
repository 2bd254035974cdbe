// The terminal back end's pure parts, apart so that tests can pin them
// without a terminal.
#pragma once

namespace kit::terminal {

// PC colour (IRGB) to ANSI colour index: red and blue change places.
constexpr int ansi_from_dos(int c) {
    return (c & 0x0A) | (c & 1) << 2 | (c >> 2 & 1);
}

// A key as ncurses gives it to the DOS key code: `code` is a KEY_* value when
// `function_key`, else a Unicode character; `alt` when an ESC came just
// before it. 0 for keys with no DOS code.
int decode_key(int code, bool function_key, bool alt);

}  // namespace kit::terminal
