// Message windows, questions, the status window, the fatal-error path and the
// start and end of the windowed screen.
#include "services/windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/dos/dos.h"
#include "services/kit/kit.h"
#include "services/settings.h"
#include "services/startup.h"

namespace weld {

namespace {

const char* const error_title = "[ An Error Has Occured ]";

// The screen as it was before the program started, written by start_windows
// into the directory current at that moment.
std::string& start_screen_path() {
    static std::string path;
    return path;
}

// The error window of fatal_error and message_box: text on row 0, the
// closing line on row 1.
void open_error_window(const std::string& text, const char* closing) {
    const auto& s = service_settings();
    kit::open_centred_window(3, 2, 10, 6, 70, s.line_style, s.error_frame_color,
                             s.error_text_color);
    kit::set_window_title(error_title, 2, s.error_title_color);
    kit::print_text_at(0, 1, s.error_text_color, text);
    kit::print_text_at(1, 1, s.error_text_color, closing);
}

}  // namespace

// ---- errors ---------------------------------------------------------------------

namespace {

std::function<void(const std::string&)>& fatal_listener() {
    static std::function<void(const std::string&)> listener;
    return listener;
}

}  // namespace

void set_fatal_error_listener(std::function<void(const std::string&)> listener) {
    fatal_listener() = std::move(listener);
}

namespace {

std::function<void()>& end_hook() {
    static std::function<void()> hook;
    return hook;
}

void run_end_hook() {
    if (auto hook = std::move(end_hook())) {
        kit::shutdown();
        hook();
    }
}

}  // namespace

void at_program_end(std::function<void()> hook) {
    end_hook() = std::move(hook);
}

void fatal_error(const std::string& text) {
    if (auto listener = std::move(fatal_listener()))
        listener(text);  // once: a failure inside it cannot come back here
    if (!kit::started()) {
        // No window yet: a plain line, as every failure before the screen starts.
        std::fputs((text + "\n").c_str(), stdout);
        std::fflush(stdout);
        std::exit(1);
    }
    open_error_window(text, "Press any key to exit. ");
    kit::read_raw_key();
    restore_start_screen();
    kit::pop_mouse_mode();
    kit::pop_cursor();
    if (kit::headless()) {
        // Nobody saw the window (an unattended run): the reason goes to
        // standard error, for cron's mail or the calling script.
        std::fputs((text + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    run_end_hook();
    std::exit(1);
}

void fatal_file_error(const std::string& path) {
    fatal_error("Unable to access file: " + path);
}

void fatal_file_error(const std::string& path, int err) {
    if (err == 0)
        fatal_file_error(path);
    fatal_error("Unable to access file: " + path + " (" + std::strerror(err) + ")");
}

void fatal_dir_error(const std::string& path) {
    fatal_error("Unable to access directory: " + path);
}

void message_box(const std::string& text) {
    open_error_window(text, "Press any key to continue. ");
    kit::push_mouse_mode(1);
    kit::wait_key();
    kit::pop_mouse_mode();
    kit::close_window();
}

// ---- questions --------------------------------------------------------------------

std::string make_question(const std::string& question) {
    std::string prompt = question + " \033A";
    prompt += char(service_settings().select_char_color);
    prompt += "Y\b";
    return prompt;
}

char ask_yes_no(std::string& prompt, char default_answer, int help_category) {
    const auto& s = service_settings();
    kit::help_push(help_category);
    kit::hide_mouse();
    kit::push_mouse_mode(1);
    kit::HotKeyList hot_keys = kit::swap_key_handlers({});

    int n = int(prompt.size()) + 1;
    int h = n / 2;
    int scol = 38 - h, ecol = n - h + 42;
    // A prompt too long for the screen gets the whole width (and is cut).
    if (ecol - scol + 1 > kit::screen_cols) {
        scol = 0;
        ecol = kit::screen_cols - 1;
    }
    kit::open_centred_window(3, 12, scol, 15, ecol, s.line_style, s.frame_color, s.text_color);
    if (prompt.size() >= 2)
        prompt[prompt.size() - 2] = default_answer == 'Y' ? kit::yes_letter : kit::no_letter;
    kit::move_cursor(0, 1);
    kit::put_text(prompt);
    kit::flush_input();
    kit::push_cursor(1, -1, -1, -1);
    char answer = kit::get_yes_no_key(default_answer);
    kit::close_window();
    kit::pop_cursor();
    kit::swap_key_handlers(std::move(hot_keys));
    kit::pop_mouse_mode();
    kit::show_mouse();
    kit::help_pop();
    return answer;
}

// ---- the status window --------------------------------------------------------------

void open_status_window(const std::string& title) {
    const auto& s = service_settings();
    kit::open_centred_window(3, 2, 5, 6, 75, s.line_style, s.frame_color, s.text_color);
    kit::set_window_title(title, 2, s.title_color);
}

void status_text(const std::string& text) {
    kit::print_text_at(0, 1, service_settings().text_color, text);
    kit::move_cursor(1, 1);
}

void status_text2(const std::string& text) {
    kit::print_text_at(1, 1, service_settings().text_color, text);
    kit::move_cursor(2, 1);
}

void close_status_window() {
    kit::close_window();
}

// ---- start and end ---------------------------------------------------------------------

void start_windows(const std::string& help_file) {
    const auto& s = service_settings();
    if (kit::init() > 1)
        kit::kit_fatal();
    start_screen_path() = dos::current_directory() + "/WELDDOSX.SCN";
    if (kit::screen_file(1, start_screen_path()) == 0)
        kit::remove_on_signal(start_screen_path());
    kit::push_cursor(0, 0, 0, 0);
    if (kit::backend()->has_mouse())
        kit::home_mouse();
    heap_check("Before HlpDef");
    kit::help_define(help_file, kit::key::F1, s.text_color, s.frame_color, s.text_color,
                     s.select_char_color, s.bar_color, s.line_style);
    heap_check("After HlpDef");
}

void restore_start_screen() {
    if (start_screen_path().empty())
        return;
    if (kit::screen_file(0, start_screen_path()) == 0)
        kit::flush();
    dos::delete_file(start_screen_path());
    kit::remove_on_signal({});
    start_screen_path().clear();
}

void end_program(int exit_code) {
    restore_start_screen();
    kit::pop_mouse_mode();
    kit::pop_cursor();
    run_end_hook();
    std::exit(exit_code);
}

}  // namespace weld
