/*
 * Lets the user change the colour and border bytes of a control record held in memory; nothing
 * here writes it to disk. The main menu is built, run and then acted on by the tag it returns,
 * while the error window colours, in a menu nested inside it, are changed by callbacks attached to
 * their items. Both ways end in the colour picker, which overwrites one byte of the record. The
 * main menu is rebuilt on every round, so it is drawn with the values just chosen.
 */
#include "config/colours.h"

#include "config/kit_glue.h"

#include "formats/control_record.h"
#include "kit/widgets.h"

namespace weld {

namespace {

struct ColourItem {
    const char* text;
    char hot;
    int tag;
    std::size_t byte;
    const char* title;
};

// The order is fixed by the tags: colours_menu finds an entry as tag minus 20, so entry and tag
// must move together, and its row loop counts six entries.
const ColourItem kColours[] = {
    {"Frame", 'F', 20, CtlRecord::kFrameColor, "[ Frame Color ]"},
    {"Title", 'T', 21, CtlRecord::kTitleColor, "[ Title Text Color ]"},
    {"Text", 'x', 22, CtlRecord::kTextColor, "[ Text Color ]"},
    {"Bar", 'B', 23, CtlRecord::kBarColor, "[ Menu Bar Color ]"},
    {"Select Char", 'S', 24, CtlRecord::kSelectCharColor, "[ Fast Select Character Color ]"},
    {"Non-Select", 'N', 25, CtlRecord::kNonselectColor, "[ Non-Selectable Text Color ]"},
};

// The tags 30 to 32 are not looked up after the menu has run; each entry reaches the picker
// through its item's callback.
const ColourItem kErrorColours[] = {
    {"Frame", 'F', 30, CtlRecord::kErrorFrameColor, "[ Error Window Frame Color ]"},
    {"Title", 'T', 31, CtlRecord::kErrorTitleColor, "[ Error Window Title Text Color ]"},
    {"Text", 'x', 32, CtlRecord::kErrorTextColor, "[ Error Window Text Color ]"},
};

struct LineItem {
    const char* text;
    char hot;
};

// An entry's position is the value stored in the line style byte, so reordering the list would
// change the meaning of records already saved.
const LineItem kLines[] = {
    {"all Single", 'S'},
    {"all Double", 'D'},
    {"horiz single, Vert double", 'V'},
    {"Horiz double, vert single", 'H'},
    {"heavy Lines", 'L'},
    {"No lines", 'N'},
};

int b(const CtlRecord& r, std::size_t offset) {
    return r.byte(offset);
}

void titled(kit::Kit& k, const CtlRecord& r, const char* title, std::size_t attr_byte) {
    kit::set_window_title(k, title, 2, b(r, attr_byte));
}

// The picker explains the colour being chosen (F1): its item's category.
void choose_into(kit::Kit& k, CtlRecord& r, const ColourItem& item) {
    kit::help_push(k, item.tag);
    // After Esc the picker's wrapper hands back the old value, so the byte is rewritten unchanged
    // and needs no separate test.
    r.byte(item.byte) = std::uint8_t(choose_colour(k, r, b(r, item.byte), item.title));
    kit::help_pop(k);
}

// Foreground of `fg` on the background of `bg`.
int on_background(int fg, int bg) {
    // The low four bits hold the foreground and the high four the background: 0x1E on 0x4F gives
    // 0x0E | 0x40 = 0x4E.
    return (fg & 0x0F) | (bg & 0xF0);
}

}  // namespace

int choose_colour(kit::Kit& k, const CtlRecord& r, int current, const std::string& title) {
    int chosen = kit::colour_picker(k, 4, 5, b(r, CtlRecord::kLineStyle), current, 0,
                                    [&] { kit::set_window_title(k, title, 2, current); });
    return chosen == -1 ? current : chosen;
}

void colours_menu(kit::Kit& k, CtlRecord& r) {
    int last = 20;
    for (;;) {
        // From here on `failed` carries the first error through the building: each later step is
        // skipped once it is set, and run_built_menu is told of it.
        int failed = kit::menu_begin(
            k, 4, 13, 13, 43, b(r, CtlRecord::kLineStyle), b(r, CtlRecord::kFrameColor),
            b(r, CtlRecord::kTextColor),
            [&k, &r] { titled(k, r, "[ Colors ]", CtlRecord::kTitleColor); }, 8);
        for (int row = 0; row < 6 && !failed; ++row) {
            const auto& item = kColours[row];
            failed =
                kit::menu_item(k, row, 0, item.text, item.hot, item.tag, 0, nullptr, 0, item.tag);
        }
        if (!failed)
            failed = kit::menu_item(k, 6, 0, "Error Windows", 'E', 26, 0, nullptr, 0, 26);
        if (!failed) {
            // This menu opens before the outer one is ended, directly after the "Error Windows"
            // item it belongs to. Its own menu_end must come before the "Lines" item, or that item
            // would land in the nested menu.
            failed = kit::menu_begin(
                k, 10, 45, 14, 75, b(r, CtlRecord::kLineStyle), b(r, CtlRecord::kErrorFrameColor),
                b(r, CtlRecord::kErrorTextColor),
                [&k, &r] { titled(k, r, "[ Error Window Colors ]", CtlRecord::kErrorTitleColor); },
                3);
        }
        for (int row = 0; row < 3 && !failed; ++row) {
            const auto& item = kErrorColours[row];
            // Capturing `item` by reference is sound because it refers to an element of the static
            // table, which outlives the loop and the menu.
            failed = kit::menu_item(
                k, row, 0, item.text, item.hot, item.tag, 0,
                [&k, &r, &item] { choose_into(k, r, item); }, 0, item.tag);
        }
        if (!failed) {
            int error_text = b(r, CtlRecord::kErrorTextColor);
            // The select and non-select colours are chosen for the main menu's background; here
            // they keep their foreground but take the error window's background.
            failed = kit::menu_end(k, 30, 2, 0, 1, error_text,
                                   on_background(b(r, CtlRecord::kSelectCharColor), error_text),
                                   on_background(b(r, CtlRecord::kNonselectColor), error_text),
                                   b(r, CtlRecord::kBarColor));
        }
        if (!failed)
            failed = kit::menu_item(k, 7, 0, "Lines", 'L', 27, 0, nullptr, 0, 27);
        if (!failed) {
            failed = kit::menu_end(k, last, 2, 0, 1, b(r, CtlRecord::kTextColor),
                                   b(r, CtlRecord::kSelectCharColor),
                                   b(r, CtlRecord::kNonselectColor), b(r, CtlRecord::kBarColor));
        }
        int tag = run_built_menu(k, failed);
        if (tag == -1)
            return;
        // The rebuilt menu starts on the item chosen last.
        last = tag;
        // Tag 22 gives kColours[2], the text colour.
        if (tag >= 20 && tag <= 25)
            choose_into(k, r, kColours[tag - 20]);
        if (tag == 27)
            lines_menu(k, r);
        if (kit::status(k) == 1)
            return;
    }
}

void lines_menu(kit::Kit& k, CtlRecord& r) {
    int failed = kit::menu_begin(
        k, 4, 13, 11, 43, b(r, CtlRecord::kLineStyle), b(r, CtlRecord::kFrameColor),
        b(r, CtlRecord::kTextColor),
        [&k, &r] { titled(k, r, "[ Lines ]", CtlRecord::kTitleColor); }, 6);
    for (int row = 0; row < 6 && !failed; ++row) {
        failed = kit::menu_item(k, row, 0, kLines[row].text, kLines[row].hot, 250 + row, 0, nullptr,
                                0, 250 + row);
    }
    if (!failed) {
        failed = kit::menu_end(k, 250, 2, 0, 1, b(r, CtlRecord::kTextColor),
                               b(r, CtlRecord::kSelectCharColor), b(r, CtlRecord::kNonselectColor),
                               b(r, CtlRecord::kBarColor));
    }
    int tag = run_built_menu(k, failed);
    if (tag == -1)
        return;
    // Tag 253 stores 3, the fourth entry of kLines; a tag outside the six leaves the style as it
    // was.
    if (tag >= 250 && tag <= 255)
        r.byte(CtlRecord::kLineStyle) = std::uint8_t(tag - 250);
}

}  // namespace weld
