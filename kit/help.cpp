// Context help: the help file's sections by category, the category stack and
// the help window.
#include <cctype>
#include <cstdlib>

#include "dos/env.h"
#include "dos/names.h"
#include "kit/state.h"

namespace kit {

namespace {

constexpr int help_top = 2, help_left = 1, help_bottom = 22, help_right = 78;

// A name with a slash is tried just as it stands. A bare name is looked for in the current
// directory, then along PATH, and the first match wins.
std::optional<std::string> locate(dos::Env& env, const std::string& file) {
    if (file.empty())
        return std::nullopt;
    if (file.find('/') != std::string::npos)
        return env.resolve_case(file);
    if (auto here = env.resolve_case(file))
        return here;
    auto path = env.get_env("PATH");
    if (!path)
        return std::nullopt;
    for (const std::string& dir : dos::search_path(*path)) {
        if (auto found = env.resolve_case(dos::with_slash(dir) + file))
            return found;
    }
    return std::nullopt;
}

// Splits the file into sections: "@N title" starts category N; "@@" lines
// and lines before the first section are comments. A Ctrl-Z ends the text.
std::vector<std::pair<int, std::vector<std::string>>> parse_help(const std::string& data) {
    std::vector<std::pair<int, std::vector<std::string>>> sections;
    std::size_t end = data.find('\x1A');
    // Without a Ctrl-Z, end is npos and the whole data is kept.
    std::string text = data.substr(0, end);
    std::size_t pos = 0;
    bool in_section = false;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // The last line may lack its newline; the position then goes to the end of the text and
        // stops the loop.
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= 2 && line[0] == '@' && line[1] == '@')
            continue;
        // A line with "@" but no digit after it is ordinary text of the section.
        if (!line.empty() && line[0] == '@' && line.size() > 1 &&
            std::isdigit(std::uint8_t(line[1]))) {
            // atoi stops at the first character that is not a digit, so "@12 Keys" starts category
            // 12. The title is not kept.
            sections.emplace_back(std::atoi(line.c_str() + 1), std::vector<std::string>{});
            in_section = true;
            continue;
        }
        if (in_section)
            sections.back().second.push_back(line);
    }
    // Blank lines at the end of a section are the gap before the next one.
    for (auto& s : sections) {
        while (!s.second.empty() && s.second.back().empty())
            s.second.pop_back();
    }
    return sections;
}

// A small window with a message and "Press any key to continue. ".
void help_notice(Kit& k, const std::string& text) {
    const auto& h = k.state().help;
    // 27 is the length of the key prompt; 4 more leave room for the border and a margin. A text of
    // 36 characters gives a width of 40, so the last column passed on is 39.
    int width = std::max(int(text.size()), 27) + 4;
    width = std::min(width, screen_cols);
    if (!open_centred_window(k, 3, 0, 0, 4, width - 1, h.border, h.border_attr, h.text_attr))
        return;
    set_window_title(k, "[ Help ]", 2, h.border_attr);
    print_text_at(k, 0, 1, h.text_attr, text);
    print_text_at(k, 1, 1, h.text_attr, "Press any key to continue. ");
    wait_key(k);
    close_window(k);
}

}  // namespace

// Starts help afresh, dropping the category stack and any earlier sections. Returns 0 when the
// file was read and 1 when it was not; help counts as defined either way.
int help_define(Kit& k, const std::string& file, int hot_key, int window_attr, int border_attr,
                int text_attr, int highlight_attr, int bar_attr, int border) {
    auto& h = k.state().help;
    h = detail::HelpState{};
    h.defined = true;
    h.file = file;
    h.hot_key = hot_key;
    h.text_attr = window_attr & 0xFF;
    h.border_attr = border_attr & 0xFF;
    h.title_attr = text_attr & 0xFF;
    h.highlight_attr = highlight_attr & 0xFF;
    h.bar_attr = bar_attr & 0xFF;
    h.border = border;
    // Set before the file is looked for, so without a file the key still works and shows a notice.
    if (hot_key)
        set_hot_key(k, hot_key, [&k] { help_show(k); });
    if (auto path = locate(k.env(), file)) {
        if (auto data = dos::read_whole(k.env(), *path)) {
            h.file_found = true;
            // From here on the name is the path where the file was found. The sections stay in
            // memory, so help_show reads no file.
            h.file = *path;
            h.sections = parse_help(*data);
            return 0;
        }
    }
    return 1;
}

// The stack holds the outer categories, while the one in force is kept apart in current. Each push
// needs its help_pop.
void help_push(Kit& k, int category) {
    auto& h = k.state().help;
    h.stack.push_back(h.current);
    h.current = category;
}

// Saves the category without changing it, so that later help_set calls can be undone with one
// help_pop.
void help_push_current(Kit& k) {
    help_push(k, k.state().help.current);
}

void help_pop(Kit& k) {
    auto& h = k.state().help;
    // A pop too many leaves the current category as it is.
    if (h.stack.empty())
        return;
    h.current = h.stack.back();
    h.stack.pop_back();
}

// Replaces the category in force without touching the stack.
void help_set(Kit& k, int category) {
    k.state().help.current = category;
}
int help_current(Kit& k) {
    return k.state().help.current;
}

// The first section with the number wins when it occurs twice. An unknown category and a section
// without text both give an empty list.
std::vector<std::string> help_section(Kit& k, int category) {
    for (const auto& s : k.state().help.sections) {
        if (s.first == category)
            return s.second;
    }
    return {};
}

// A list for swap_key_handlers that leaves the help key as the single hot key, or none if help has
// no key.
HotKeyList help_hot_key_only(Kit& k) {
    const auto& h = k.state().help;
    if (!h.defined || !h.hot_key)
        return {};
    return {{h.hot_key, [&k] { help_show(k); }}};
}

void help_show(Kit& k) {
    auto& h = k.state().help;
    // wait_event lets the help key through even inside a handler, so pressing it in the help
    // window comes back here and must do nothing.
    if (h.showing)
        return;
    if (!h.file_found) {
        h.showing = true;
        help_notice(k, h.file.empty() ? std::string("Help file not found.")
                                      : "Help file not found: " + h.file);
        h.showing = false;
        return;
    }
    bool known = false;
    // Looked up separately because an empty list from help_section could also be a section without
    // text, which is still shown.
    for (const auto& s : h.sections)
        known = known || s.first == h.current;
    if (!known) {
        h.showing = true;
        help_notice(k, "No help is available for this topic.");
        h.showing = false;
        return;
    }
    std::vector<std::string> lines = help_section(k, h.current);
    if (!open_window(k, help_top, help_left, help_bottom, help_right, h.border, h.border_attr,
                     h.text_attr))
        return;
    h.showing = true;
    set_window_title(k, "[ Help ]", 2, h.border_attr);
    // Hides the cursor while help is read; the pop below restores it.
    push_cursor(k, 0, -1, -1, -1);
    int rows = active_window(k)->rows();
    // The furthest the text can scroll: 50 lines in 19 rows give 31. A text that fits gives 0, so
    // the keys then move nothing.
    int last_top = std::max(0, int(lines.size()) - rows);
    int top = 0;
    for (;;) {
        for (int r = 0; r < rows; ++r) {
            std::string line = top + r < int(lines.size()) ? lines[std::size_t(top + r)] : "";
            // Padded or cut to the window's width, so that the longer line shown there before is
            // wiped out.
            line.resize(std::size_t(active_window(k)->cols()), ' ');
            print_text_at(k, r, 0, h.text_attr, line);
        }
        int code = wait_key(k);
        if (code == key::Esc || code == key::Enter)
            break;
        if (code == key::Down)
            top = std::min(top + 1, last_top);
        else if (code == key::Up)
            top = std::max(top - 1, 0);
        else if (code == key::PgDn)
            top = std::min(top + rows, last_top);
        else if (code == key::PgUp)
            top = std::max(top - rows, 0);
        else if (code == key::Home)
            top = 0;
        else if (code == key::End)
            top = last_top;
    }
    pop_cursor(k);
    close_window(k);
    h.showing = false;
}

}  // namespace kit
