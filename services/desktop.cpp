/*
 * Draws the backdrop and a timed title screen with fixed character positions and attributes. The
 * title screen works in a borderless window of its own, painted from the logo down to the framed
 * box, and closes it after the delay. Later prints overwrite earlier ones, so the drawing order
 * matters.
 */
#include "services/desktop.h"

#include <string>

#include "kit/kit.h"

namespace weld {

namespace {

// The block-letter logo, five rows; '#' is a full block.
const char* const kLogo[5] = {
    "#...# ##### #.... ####. ####. .###. .#### #...#",
    "#...# #.... #.... #...# #...# #...# #.... #..#.",
    "#.#.# ####. #.... #...# ####. ##### #.... ###..",
    "##.## #.... #.... #...# #.... #...# #.... #..#.",
    "#...# ##### ##### ####. #.... #...# .#### #...#",
};

// Each character but '#' becomes a space, so a row keeps its width: 47 pattern characters give 47
// cells, columns 6 to 52.
std::string logo_row(const char* pattern) {
    std::string row;
    for (const char* p = pattern; *p; ++p)
        row += *p == '#' ? '\xDB' : ' ';
    return row;
}

}  // namespace

void paint_desktop(kit::Kit& k) {
    kit::fill_screen_area(k, 0, 0, kit::screen_rows(k) - 1, kit::screen_cols - 1, 0xB2, 0x78);
}

void show_title_screen(kit::Kit& k, const std::string& name) {
    // The last row is rows - 2, which leaves the bottom screen line uncovered: on 25 rows the
    // window spans rows 0 to 23.
    if (!kit::open_window(k, 0, 0, kit::screen_rows(k) - 2, kit::screen_cols - 1, kit::border_none,
                          0, 0)) {
        kit::kit_fatal(k);
    }
    for (int r = 0; r < 5; ++r)
        kit::print_text_at(k, 1 + r, 6, 0x0B, logo_row(kLogo[r]));
    const std::string dark(1, '\xB2'), medium(1, '\xB1'), light(1, '\xB0');
    auto times = [](const std::string& s, int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += s;
        return t;
    };
    kit::print_text_at(k, 6, 12, 0x1B, times(dark, 6));
    kit::print_text_at(k, 7, 12, 0x1B, times(dark, 2) + times(medium, 12));
    kit::print_text_at(k, 8, 14, 0x1B, times(medium, 2) + times(light, 26));
    for (int r = 9; r <= 15; ++r)
        kit::print_text_at(k, r, 16, 0x1B, times(light, 2));
    const std::string line(42, '\xC4');
    kit::print_text_at(k, 9, 18, 0x1B, "\xDA" + line + "\xBF");
    // These rows blank the inside of the frame, so the name and the version box must be printed
    // after them.
    for (int r = 10; r <= 19; ++r) {
        kit::print_text_at(k, r, 18, 0x1B, "\xB3" + std::string(42, ' ') + "\xB3");
    }
    // Cut or padded to exactly 25 cells, the name fills columns 36 to 60 and stops just short of
    // the right border at column 61.
    std::string title = name.substr(0, 25);
    title.resize(25, ' ');
    kit::print_text_at(k, 11, 36, 0x1F, title);
    const std::string box(15, '\xC4');
    kit::print_text_at(k, 16, 31, 0x1F, "\xDA" + box + "\xBF" + std::string(13, ' '));
    // The text between the bars is 15 cells, matching `box`; a version of another length needs
    // `box` and the 13 trailing spaces changed with it.
    kit::print_text_at(k, 17, 31, 0x1F, "\xB3 Version 0.24\xE1 \xB3" + std::string(13, ' '));
    kit::print_text_at(k, 18, 31, 0x1F, "\xC0" + box + "\xD9" + std::string(13, ' '));
    kit::print_text_at(k, 20, 18, 0x1B, "\xC0" + line + "\xD9");
    // At 18.2 ticks a second, 35 ticks last about 1.9 seconds.
    kit::delay_ticks(k, 35);
    kit::close_window(k);
}

}  // namespace weld
