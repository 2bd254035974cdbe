/*
 * Wraps the kit's menus, file pickers, lists and forms so that each is drawn in the colours and
 * line style stored in the control record passed in. The two forms work alike: they open a window,
 * copy the caller's strings into fixed buffers, let the kit edit those in place, and copy the text
 * back once the form has ended. The menu and the form windows end the program through kit_fatal on
 * a kit failure, while the pickers and the conference list hand their result straight back, so
 * their callers must test it.
 */
#include "config/kit_glue.h"

#include <cstring>

#include "config/record_forms.h"
#include "formats/control_record.h"
#include "kit/widgets.h"
#include "services/choose_file.h"
#include "services/settings.h"
#include "services/windows.h"

namespace weld {

namespace {

int b(const CtlRecord& r, std::size_t offset) {
    return r.byte(offset);
}

// A form buffer: the value, room for every format position and the NUL.
std::vector<char> field_buffer(const std::string& value, std::size_t width) {
    // One byte more than the width, all zero: the copy below writes at most width bytes, so the
    // last stays NUL whatever the value's length. With width 4, "200" is followed by two NULs, and
    // "12345" is cut to "1234".
    std::vector<char> buffer(width + 1, '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), width));
    return buffer;
}

// The list window of every file choice: rows 3 to 18, columns 5 to 36.
constexpr int kPickTop = 3, kPickLeft = 5, kPickBottom = 18, kPickRight = 36;

}  // namespace

int run_built_menu(kit::Kit& k, int build_failed) {
    if (build_failed)
        kit::kit_fatal(k);
    int tag = kit::menu_run(k);
    // Both Esc and a kit failure give -1. The status tells them apart: 1 is Esc and is returned to
    // the caller, anything higher is fatal.
    if (tag == -1 && kit::status(k) > 1)
        kit::kit_fatal(k);
    return tag;
}

std::optional<std::string> pick_file(kit::Kit& k, const CtlRecord& r, const std::string& pattern) {
    return kit::file_picker(k, pattern, b(r, CtlRecord::kBarColor), b(r, CtlRecord::kTextColor),
                            b(r, CtlRecord::kFrameColor), b(r, CtlRecord::kLineStyle), kPickTop,
                            kPickLeft, kPickBottom, kPickRight, kit::picker_parent);
}

bool choose_cfg_file(kit::Kit& k, const CtlRecord& r, std::string& buffer, int help_category,
                     const std::string& bbs_id) {
    // Any result other than 1 becomes false, which callers treat as cancelled.
    return choose_file(k, "[ BBS Configuration File ]", buffer, r.cfg_path(), "CFG", help_category,
                       bbs_id) == 1;
}

int pick_conference(kit::Kit& k, const CtlRecord& r, const std::vector<std::string>& items,
                    int index, const std::function<void()>& opened,
                    const std::function<void(int)>& moved) {
    // From row 3 to the last row, on whose frame the message counter stands.
    return kit::pick_list(k, 3, 4, kit::screen_rows(k) - 1, 76, b(r, CtlRecord::kLineStyle),
                          b(r, CtlRecord::kFrameColor), b(r, CtlRecord::kTextColor),
                          b(r, CtlRecord::kBarColor), items, index, [&] {
                              // The caller's hook runs before the highlight callback is set, so
                              // state it resets there, such as the index of the count last shown,
                              // is ready by the first call of `moved`.
                              opened();
                              kit::set_pick_highlight_callback(k, moved);
                          });
}

int run_limits_form(kit::Kit& k, const CtlRecord& r, const std::string& title,
                    std::string& messages, std::string& days, int first_tag) {
    if (!kit::open_centred_window(k, 3, 2, 4, 5, 45, b(r, CtlRecord::kLineStyle),
                                  b(r, CtlRecord::kFrameColor), b(r, CtlRecord::kTextColor)))
        kit::kit_fatal(k);
    kit::set_window_title(k, title, 2, b(r, CtlRecord::kTitleColor));
    // Width 4 matches the "####" formats below. The kit is given the addresses of these buffers,
    // so they must live until form_run has returned.
    auto m = field_buffer(messages, 4), d = field_buffer(days, 4);
    kit::form_begin(k, b(r, CtlRecord::kTextColor), b(r, CtlRecord::kBarColor), 2);
    kit::print_text_at(k, 0, 0, b(r, CtlRecord::kTextColor), "Maximum Messages:    ");
    kit::form_field(k, 0, 23, m.data(), "####", kit::field_numeric, first_tag, 1, nullptr,
                    first_tag);
    kit::print_text_at(k, 1, 0, b(r, CtlRecord::kTextColor), "Maximum Age in Days: ");
    // The second field takes the next tag, so a caller must keep two numbers free: first_tag 90
    // uses 90 and 91, and the next form can start at 92.
    kit::form_field(k, 1, 23, d.data(), "####", kit::field_numeric, first_tag + 1, 1, nullptr,
                    first_tag + 1);
    int status = kit::form_run(k, first_tag);
    kit::close_window(k);
    // Copied back however the form ended, Esc included; a caller that wants to drop the input has
    // to look at the returned status.
    messages = m.data();
    days = d.data();
    return status;
}

int run_record_form(kit::Kit& k, const CtlRecord& r, const std::string& title, int field_col,
                    std::vector<FormLine>& lines, int first_tag) {
    int text = b(r, CtlRecord::kTextColor);
    if (!kit::open_centred_window(k, 3, 0, 0, 5, 68, b(r, CtlRecord::kLineStyle),
                                  b(r, CtlRecord::kFrameColor), text))
        kit::kit_fatal(k);
    kit::set_window_title(k, title, 2, b(r, CtlRecord::kTitleColor));
    for (std::size_t row = 0; row < lines.size(); ++row)
        kit::print_text_at(k, int(row), 1, text, lines[row].prompt);
    kit::form_begin(k, text, b(r, CtlRecord::kBarColor), int(lines.size()));
    // One buffer for each line, as wide as its format, filled before the first address goes to the
    // kit and kept until the texts are read back below.
    std::vector<std::vector<char>> buffers;
    for (const auto& line : lines)
        buffers.push_back(field_buffer(*line.value, line.format.size()));
    for (std::size_t row = 0; row < lines.size(); ++row) {
        kit::print_text_at(k, int(row), field_col, text, *lines[row].value);
        kit::form_field(k, int(row), field_col, buffers[row].data(), lines[row].format,
                        lines[row].mode, lines[row].tag, 1, nullptr, lines[row].tag);
        // The call names no row or tag, so it has to come right after the form_field it belongs
        // to.
        if (lines[row].when_full)
            kit::form_field_when_full(k, lines[row].when_full);
    }
    int status = kit::form_run(k, first_tag);
    // The lines take over the buffers' text on every ending; the status returned is what tells the
    // caller whether the user left with Esc.
    for (std::size_t row = 0; row < lines.size(); ++row) {
        *lines[row].value = buffers[row].data();
        kit::print_text_at(k, int(row), field_col, text, *lines[row].value);
    }
    kit::close_window(k);
    return status;
}

}  // namespace weld
