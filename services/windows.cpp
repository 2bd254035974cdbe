// Message windows, questions, the status window, the fatal error window and
// the start and end of the windowed screen.
#include "services/windows.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/env.h"
#include "dos/names.h"
#include "kit/kit.h"
#include "services/startup.h"
#include "services/text.h"

namespace weld {

namespace {

const char* const error_title = "[ An Error Has Occured ]";

// The kit a screen's windows were drawn on goes (the terminal is given back,
// when the kit is the screen's own) before the program ends.
void end_the_kit(ProgramScreen& screen) {
    screen.kit = nullptr;
    screen.own_kit.reset();
}

// The error window of show_fatal_error and message_box: the text from row 0,
// continued on the next rows when it does not fit one (the window grows
// with it, up to the screen), then the closing line.
void open_error_window(kit::Kit& k, const std::string& text, const char* closing) {
    constexpr std::size_t width = 58;  // column 1 to the border
    const std::size_t most_rows = std::size_t(kit::screen_rows(k) - 4);
    const kit::Look& s = kit::look(k);
    std::vector<std::string> rows = wrap_text(text, width);
    if (rows.size() > most_rows)
        rows.resize(most_rows);
    const int n = int(rows.size());
    kit::open_centred_window(k, 3, 2, 10, 5 + n, 70, s.line_style, s.error_frame_color,
                             s.error_text_color);
    kit::set_window_title(k, error_title, 2, s.error_title_color);
    for (int i = 0; i < n; ++i)
        kit::print_text_at(k, i, 1, s.error_text_color, rows[std::size_t(i)]);
    kit::print_text_at(k, n, 1, s.error_text_color, closing);
}

// A question too long for one row of the screen: the question on as many
// rows as it takes, with the default letter and the cursor after its end.
void open_long_question(kit::Kit& k, const std::string& prompt) {
    constexpr std::size_t width = 76;
    const std::size_t most_rows = std::size_t(kit::screen_rows(k) - 3);
    const kit::Look& s = kit::look(k);
    // The answer part: " " ESC 'A' attribute, the letter, the backspace.
    std::size_t tail = prompt.rfind("\033A");
    if (tail == std::string::npos || tail == 0)
        tail = prompt.size();
    std::string question = prompt.substr(0, tail);
    question.erase(question.find_last_not_of(' ') + 1);
    std::vector<std::string> rows = wrap_text(question, width);
    if (rows.back().size() + 2 > width)
        rows.push_back({});
    if (rows.size() > most_rows)
        rows.erase(rows.begin(), rows.end() - long(most_rows));
    const int n = int(rows.size());
    kit::open_centred_window(k, 3, 12, 0, 14 + n, kit::screen_cols - 1, s.line_style, s.frame_color,
                             s.text_color);
    for (int i = 0; i + 1 < n; ++i)
        kit::print_text_at(k, i, 1, s.text_color, rows[std::size_t(i)]);
    kit::move_cursor(k, n - 1, 1);
    kit::put_text(k, rows.back() + (rows.back().empty() ? "" : " ") + prompt.substr(tail));
}

}  // namespace

// ---- errors ---------------------------------------------------------------------

namespace {

void run_end_hook(ProgramScreen& screen) {
    if (auto hook = std::move(screen.end_hook)) {
        if (screen.kit)
            kit::shutdown(*screen.kit);
        hook();
    }
}

}  // namespace

void show_fatal_error(ProgramScreen& screen, const std::string& text) {
    if (auto listener = std::move(screen.fatal_listener))
        listener(text);  // once: a failure inside it cannot come back here
    if (!screen.kit) {
        // No window yet: a plain line, as every failure before the screen starts.
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    kit::Kit& k = *screen.kit;
    open_error_window(k, text, "Press any key to exit. ");
    kit::read_raw_key(k);
    restore_start_screen(screen);
    kit::pop_mouse_mode(k);
    kit::pop_cursor(k);
    if (kit::headless(k)) {
        // Nobody saw the window (an unattended run): the reason goes to
        // standard error, for cron's mail or the calling script.
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    run_end_hook(screen);
    end_the_kit(screen);
}

void message_box(kit::Kit& k, const std::string& text) {
    open_error_window(k, text, "Press any key to continue. ");
    kit::push_mouse_mode(k, 1);
    kit::wait_key(k);
    kit::pop_mouse_mode(k);
    kit::close_window(k);
}

// ---- questions --------------------------------------------------------------------

std::string make_question(kit::Kit& k, const std::string& question) {
    std::string prompt = question + " \033A";
    prompt += char(kit::look(k).select_char_color);
    prompt += "Y\b";
    return prompt;
}

char ask_yes_no(kit::Kit& k, std::string& prompt, char default_answer, int help_category) {
    const kit::Look& s = kit::look(k);
    kit::help_push(k, help_category);
    kit::hide_mouse(k);
    kit::push_mouse_mode(k, 1);
    kit::HotKeyList hot_keys = kit::swap_key_handlers(k, kit::help_hot_key_only(k));

    if (prompt.size() >= 2)
        prompt[prompt.size() - 2] = default_answer == 'Y' ? kit::yes_letter : kit::no_letter;
    constexpr std::size_t longest_prompt = 74;  // a window of the screen's width
    if (prompt.size() <= longest_prompt) {
        int n = int(prompt.size()) + 1;
        int h = n / 2;
        kit::open_centred_window(k, 3, 12, 38 - h, 15, n - h + 42, s.line_style, s.frame_color,
                                 s.text_color);
        kit::move_cursor(k, 0, 1);
        kit::put_text(k, prompt);
    } else {
        open_long_question(k, prompt);
    }
    kit::flush_input(k);
    kit::push_cursor(k, 1, -1, -1, -1);
    char answer = kit::get_yes_no_key(k, default_answer);
    kit::close_window(k);
    kit::pop_cursor(k);
    kit::swap_key_handlers(k, std::move(hot_keys));
    kit::pop_mouse_mode(k);
    kit::show_mouse(k);
    kit::help_pop(k);
    return answer;
}

// ---- the status window --------------------------------------------------------------

void open_status_window(kit::Kit& k, const std::string& title) {
    const kit::Look& s = kit::look(k);
    kit::open_centred_window(k, 3, 2, 5, 6, 75, s.line_style, s.frame_color, s.text_color);
    kit::set_window_title(k, title, 2, s.title_color);
}

void status_text(kit::Kit& k, const std::string& text) {
    kit::print_text_at(k, 0, 1, kit::look(k).text_color, text);
    kit::move_cursor(k, 1, 1);
}

void status_text2(kit::Kit& k, const std::string& text) {
    kit::print_text_at(k, 1, 1, kit::look(k).text_color, text);
    kit::move_cursor(k, 2, 1);
}

bool status_due(kit::Kit& k) {
    return kit::flush_due(k);
}

void close_status_window(kit::Kit& k) {
    kit::close_window(k);
}

// ---- start and end ---------------------------------------------------------------------

std::optional<Ending> start_windows(ProgramScreen& screen, dos::Env& env,
                                    const std::string& help_file, const WindowsStart& how) {
    if (!screen.kit) {
        std::string failure;
        screen.own_kit = kit::Kit::start(env, how.terminal, failure, how.headless_when_unusable);
        if (!screen.own_kit)
            return Ending::kit_failure(kit::fatal_line(how.program, failure));
        screen.kit = screen.own_kit.get();
    }
    kit::Kit& k = *screen.kit;
    const kit::Look& s = kit::look(k);
    if (how.end)
        k.on_fatal([end = how.end](const std::string& line) { end(Ending::kit_failure(line)); });
    k.set_program_name(how.program);
    screen.start_screen_path = dos::join(env.current_directory(), "WELDDOSX.SCN");
    if (kit::screen_file(k, 1, screen.start_screen_path) == 0)
        kit::remove_on_signal(k, screen.start_screen_path);
    kit::push_cursor(k, 0, 0, 0, 0);
    if (kit::backend(k)->has_mouse())
        kit::home_mouse(k);
    auto heap_check = [&screen](const std::string& label) {
        return screen.heap_guard ? screen.heap_guard->check(label) : Status{};
    };
    if (Status intact = heap_check("Before HlpDef"); !intact.ok())
        return Ending::error(intact.text());
    kit::help_define(k, help_file, kit::key::F1, s.text_color, s.frame_color, s.text_color,
                     s.select_char_color, s.bar_color, s.line_style);
    if (Status intact = heap_check("After HlpDef"); !intact.ok())
        return Ending::error(intact.text());
    return std::nullopt;
}

void restore_start_screen(ProgramScreen& screen) {
    if (screen.start_screen_path.empty() || !screen.kit)
        return;
    kit::Kit& k = *screen.kit;
    if (kit::screen_file(k, 0, screen.start_screen_path) == 0)
        kit::flush(k);
    // Through the kit's Env, as it was written. A copy left behind does no
    // harm: the next start writes it anew.
    (void)k.env().delete_file(screen.start_screen_path);
    kit::remove_on_signal(k, {});
    screen.start_screen_path.clear();
}

void close_windows(ProgramScreen& screen) {
    restore_start_screen(screen);
    if (screen.kit) {
        kit::pop_mouse_mode(*screen.kit);
        kit::pop_cursor(*screen.kit);
    }
    run_end_hook(screen);
    end_the_kit(screen);
}

}  // namespace weld
