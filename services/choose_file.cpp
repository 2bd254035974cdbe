/*
 * Settles on one path by looping between three screens: the kit's picker, a yes-no question and a
 * one-field entry form. The text in `buffer` at the top of each pass decides which comes next, so
 * a typed path goes through the same test and is either opened as a directory or put to the user
 * before it is returned.
 */
#include "services/choose_file.h"

#include <cstring>
#include <vector>

#include "kit/kit.h"
#include "kit/widgets.h"
#include "services/windows.h"

namespace weld {

namespace {

// The typed path fills the entry window's width; a POSIX path is often
// longer than a DOS one.
constexpr int kEntryWidth = 70;

}  // namespace

// The picker, the question and the entry field take `help_category`, +1 and +2, so 40 uses 40 to
// 42. A cancelled call can still leave `buffer` changed, holding the default or the last typed
// path.
int choose_file(kit::Kit& k, const std::string& title, std::string& buffer,
                const std::string& directory, const std::string& extension, int help_category,
                const std::string& bbs_id) {
    const kit::Look& s = kit::look(k);
    if (buffer.empty()) {
        buffer = directory + bbs_id + "." + extension;
    }
    bool entry_open = false;
    for (;;) {
        // An accepted entry form leaves its window open until here, so it is gone before the
        // picker or the question appears.
        if (entry_open) {
            kit::close_window(k);
            entry_open = false;
        }
        if (!buffer.empty() && buffer.back() == '/') {
            kit::help_push(k, help_category);
            auto chosen =
                kit::file_picker(k, buffer + "*." + extension, s.bar_color, s.text_color,
                                 s.frame_color, s.line_style, 3, 5, 18, 36, kit::picker_parent,
                                 [&] { kit::set_window_title(k, title, 2, s.title_color); });
            kit::help_pop(k);
            if (!chosen)
                return 0;
            buffer = *chosen;
            return 1;
        }
        std::string prompt = "Use " + buffer + " \033A" + char(s.select_char_color) + "Y\b";
        char answer = ask_yes_no(k, prompt, 'Y', help_category + 1);
        if (answer == 'Y')
            return 1;
        if (answer == 0)
            return 0;

        kit::help_push_current(k);
        if (!kit::open_centred_window(k, 3, 10, 4, 12, 75, s.line_style, s.frame_color,
                                      s.text_color)) {
            kit::kit_fatal(k);
        }
        entry_open = true;
        kit::set_window_title(k, title, 2, s.title_color);
        // The extra byte stays zero and ends the text, because strncpy adds no terminator when it
        // fills all 70 characters. An 80-character path is cut to its first 70.
        std::vector<char> field(kEntryWidth + 1, '\0');
        std::strncpy(field.data(), buffer.c_str(), kEntryWidth);
        kit::form_begin(k, s.text_color, s.bar_color, 1);
        // Letter case is kept as typed: POSIX names are case-sensitive.
        kit::form_field(k, 0, 0, field.data(), std::string(kEntryWidth, 'F'), kit::field_trim, 1, 1,
                        nullptr, help_category + 2);
        kit::form_run(k, 1);
        kit::help_pop(k);
        if (kit::status(k) == 1) {
            // This way out never reaches the top of the loop, so it closes the window itself.
            kit::close_window(k);
            return 0;
        }
        buffer = field.data();
    }
}

}  // namespace weld
